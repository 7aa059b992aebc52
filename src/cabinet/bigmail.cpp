#include "cabinet/bigmail.h"

#include <algorithm>
#include <cstring>

#include "cabinet/message.h"

namespace drombix::cabinet {

namespace {

constexpr std::string_view kMarker = "----- Headers -----";
// A first block bigger than this is read as the whole record is.
constexpr std::size_t kFirstBlock = std::size_t{1} << 20;
constexpr std::size_t kName = std::size_t{64} << 10;

// The record's bytes a window at a time.
class Window {
public:
    Window(const Source& src, std::uint64_t base, std::size_t n) : src_(src), base_(base), n_(n) {}
    std::size_t size() const { return n_; }
    // The `k` bytes at `off` of the record; null when they are not all in it.
    const unsigned char* at(std::size_t off, std::size_t k) {
        if (off > n_ || k > n_ - off) return nullptr;
        if (off >= lo_ && off + k <= hi_) return buf_.data() + (off - lo_);
        const std::size_t want = std::min(std::max(k, std::size_t{64} << 10), n_ - off);
        buf_.resize(want);
        if (!src_.readat(base_ + off, buf_.data(), want)) return nullptr;
        lo_ = off;
        hi_ = off + want;
        return buf_.data();
    }

private:
    const Source& src_;
    std::uint64_t base_;
    std::size_t n_;
    std::vector<unsigned char> buf_;
    std::size_t lo_ = 0, hi_ = 0;
};

// As blockat() on the record's bytes from `off`.
bool blockhere(Window& w, std::size_t off, std::size_t& length) {
    if (w.size() - off < 12) return false;
    const unsigned char* h = w.at(off, 8);
    if (h == nullptr || std::memcmp(h, "AOLH", 4) != 0) return false;
    const std::uint32_t len = le32(h + 4);
    if (len < 12 || len > w.size() - off) return false;
    const unsigned char* f = w.at(off + len - 4, 4);
    if (f == nullptr || std::memcmp(f, "AOLF", 4) != 0) return false;
    length = len;
    return true;
}

// One sub-item as it lies: its data by offset in the record.
struct ItemAt {
    std::uint16_t id = 0;
    std::uint8_t type = 0;
    std::uint32_t number = 0;
    bool hasdata = false;
    std::size_t data = 0;
    std::uint32_t length = 0;
};

// As walkitems() over the payload from `from` to `to`.
template <typename F>
bool walkat(Window& w, std::size_t from, std::size_t to, F&& f) {
    std::size_t k = from;
    while (k < to) {
        if (to - k < 3) return false;
        const unsigned char* h = w.at(k, 3);
        if (h == nullptr) return false;
        ItemAt it;
        it.id = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
        it.type = h[2];
        k += 3;
        std::size_t width = 0;
        switch (it.type) {
            case 1: width = 1; break;
            case 2:
            case 3: width = 2; break;
            case 4: width = 4; break;
            default: width = 0; break;
        }
        if (width != 0) {
            if (to - k < width) return false;
            const unsigned char* v = w.at(k, width);
            if (v == nullptr) return false;
            for (std::size_t b = 0; b < width; ++b) it.number |= static_cast<std::uint32_t>(v[b]) << (8 * b);
            k += width;
        } else {
            if (to - k < 4) return false;
            const unsigned char* v = w.at(k, 4);
            if (v == nullptr) return false;
            it.length = le32(v);
            k += 4;
            if (to - k < it.length) return false;
            it.hasdata = true;
            it.data = k;
            k += it.length;
        }
        f(it);
    }
    return true;
}

// Finds, in text given a part at a time, the last marker line and whether
// only header lines follow it: splitoldheader() without the text held.
class MarkerScan {
public:
    void feed(std::string_view part) {
        for (const char c : part) {
            ++pos_;
            if (cr_) {
                cr_ = false;
                // CR LF and CR 0x7F end one line.
                if (c == '\n' || c == '\x7f') {
                    linestart_ = pos_;
                    if (lastwasmarker_) after_ = pos_;
                    continue;
                }
            }
            if (c == '\n' || c == '\r' || c == '\x7f') {
                endline();
                linestart_ = pos_;
                cr_ = c == '\r';
                continue;
            }
            look(c);
        }
    }
    void finish() {
        if (len_ > 0) endline();
    }
    bool found() const { return hasmarker_ && ok_; }
    std::uint64_t marker() const { return marker_; }
    std::uint64_t after() const { return after_; }

private:
    void look(char c) {
        const auto b = static_cast<unsigned char>(c);
        if (len_ == 0) first_ = c;
        if (c != ' ' && c != '\t') blank_ = false;
        if (matched_ == len_ && matched_ < kMarker.size() && c == kMarker[matched_]) ++matched_;
        if (name_ == 0) {
            // Scanning the field's name: printable ASCII other than ':'.
            if (c == ':') {
                name_ = len_ > 0 ? 1 : 2;
            } else if (!(b > 0x20 && b < 0x7f)) {
                name_ = 2;
            }
        }
        ++len_;
    }
    void endline() {
        const bool marker = len_ == kMarker.size() && matched_ == kMarker.size();
        lastwasmarker_ = marker;
        if (marker) {
            hasmarker_ = true;
            marker_ = linestart_;
            after_ = pos_;
            ok_ = true;
            field_ = false;
            trailing_ = false;
        } else if (hasmarker_ && ok_) {
            if (blank_) {
                trailing_ = true;
            } else if (trailing_) {
                ok_ = false;
            } else if (first_ == ' ' || first_ == '\t') {
                if (!field_) ok_ = false;
            } else if (name_ == 1) {
                field_ = true;
            } else {
                ok_ = false;
            }
        }
        len_ = 0;
        matched_ = 0;
        name_ = 0;
        blank_ = true;
        first_ = 0;
    }

    std::uint64_t pos_ = 0;        // bytes seen
    std::uint64_t linestart_ = 0;  // where the line being read begins
    bool cr_ = false;              // the last byte was a CR ending a line
    bool lastwasmarker_ = false;   // the line ended last was a marker
    // The line being read.
    std::size_t len_ = 0;
    std::size_t matched_ = 0;
    int name_ = 0;  // 0 in the name, 1 a field line, 2 no field line
    bool blank_ = true;
    char first_ = 0;
    // The last marker and what follows it.
    bool hasmarker_ = false;
    std::uint64_t marker_ = 0, after_ = 0;
    bool ok_ = false, field_ = false, trailing_ = false;
};

}  // namespace

InPlace readmailinplace(const Source& src, const Record& rec, MailData& mail, TextInFile& text) {
    mail = MailData();
    text = TextInFile();
    Window w(src, rec.body(), rec.length);
    const unsigned char* head = w.at(0, 15);
    std::size_t len = 0;
    if (head == nullptr || !ismail(head, 15) || !blockhere(w, 0, len)) return InPlace::nomail;
    if (len > kFirstBlock) return InPlace::inmemory;
    std::vector<unsigned char> first(len);
    if (!src.readat(rec.body(), first.data(), len)) return InPlace::nomail;
    bool hascount = false;
    std::uint32_t count = 0;
    if (!readheaderitems(first.data(), len, mail, hascount, count)) return InPlace::nomail;

    const std::size_t n = rec.length;
    bool instub = false;
    std::size_t at = len;
    std::uint32_t blocks = 0;
    while (at < n) {
        std::size_t blen = 0;
        if (!blockhere(w, at, blen)) {
            const unsigned char* h = n - at >= 4 ? w.at(at, 4) : nullptr;
            if (h != nullptr && std::memcmp(h, "AOLH", 4) == 0) mail.broken = true;
            break;
        }
        ++blocks;
        bool hastype = false;
        std::uint32_t type = 0;
        bool hasdata = false;
        std::size_t data = 0;
        std::size_t dlen = 0;
        const bool fine = walkat(w, at + 8, at + blen - 4, [&](const ItemAt& it) {
            if (it.id == 12 && it.type >= 1 && it.type <= 4) {
                hastype = true;
                type = it.number;
            } else if (it.id == 13 && it.hasdata) {
                hasdata = true;
                data = it.data;
                dlen = it.length;
            }
        });
        if (!fine) {
            mail.broken = true;
            break;
        }
        if (hastype && hasdata) {
            if (type == kText) {
                if (!instub && dlen != 0) text.pieces.emplace_back(rec.body() + data, dlen);
            } else if (type == kHeaderText) {
                std::string part(dlen, '\0');
                if (dlen != 0 && !src.readat(rec.body() + data, &part[0], dlen)) return InPlace::nomail;
                mail.header += part;
                mail.hasheader = true;
            } else if (type == kCompressed) {
                mail.pieces.emplace_back(data, dlen);
            } else if (type == kAttachment) {
                if (dlen > 14) {
                    const std::size_t k = std::min(dlen - 14, kName);
                    std::string raw(k, '\0');
                    if (!src.readat(rec.body() + data + 14, &raw[0], k)) return InPlace::nomail;
                    std::string name(raw.data(), textlen(raw.data(), raw.size()));
                    if (!name.empty() &&
                        std::find(mail.attachments.begin(), mail.attachments.end(), name) == mail.attachments.end()) {
                        mail.attachments.push_back(std::move(name));
                    }
                }
            } else if (type == kStubFirst) {
                instub = true;
            } else if (type == kStubLast) {
                instub = false;
            }
        }
        at += blen;
    }
    if (hascount && blocks < count) mail.broken = true;

    // Where the body ends: at the old header marker that only header
    // lines follow, if there is one.
    std::uint64_t total = 0;
    for (const auto& p : text.pieces) total += p.second;
    text.bodylength = total;
    MarkerScan scan;
    eachbodypart(src, text, [&](std::string_view part) { scan.feed(part); });
    scan.finish();
    if (scan.found()) {
        text.bodylength = scan.marker();
        // The stored header: what follows the marker's line, read back.
        std::string stored;
        std::uint64_t skip = scan.after();
        for (const auto& p : text.pieces) {
            if (skip >= p.second) {
                skip -= p.second;
                continue;
            }
            std::string part(p.second - static_cast<std::size_t>(skip), '\0');
            if (!src.readat(p.first + skip, &part[0], part.size())) return InPlace::nomail;
            stored += part;
            skip = 0;
        }
        mail.text = std::string(kMarker) + "\r\n" + stored;
    }
    return InPlace::read;
}

}  // namespace drombix::cabinet
