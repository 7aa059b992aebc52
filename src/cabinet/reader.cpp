#include "cabinet/reader.h"

#include <algorithm>
#include <cstring>

namespace drombix::cabinet {

namespace {

constexpr unsigned char kMagic[8] = {'A', 'O', 'L', 'V', 'M', '1', '0', '0'};
constexpr std::uint64_t kIndexPointer = 0x10;

// The index record's table, checked: the pointer at 0x10 leads to an
// "RS\1\0" head whose record lies in the file and holds at least the entries
// 0 and 1. The count is trusted only as far as the record's length goes.
Index readindex(const Source& src, std::uint64_t& table) {
    table = 0;
    unsigned char head[16];
    if (!src.readat(0, head, 8) || std::memcmp(head, kMagic, 8) != 0) return Index(src, 0, 0);
    if (!src.readat(kIndexPointer, head, 4)) return Index(src, 0, 0);
    const std::uint64_t at = le32(head);
    if (!src.readat(at, head, 12)) return Index(src, 0, 0);
    if (head[0] != 'R' || head[1] != 'S' || head[2] != 1 || head[3] != 0) return Index(src, 0, 0);
    const std::uint32_t length = le32(head + 4);
    // At least 4 bytes are needed for the count, and the check keeps length - 4 below from
    // wrapping. The sum is made in 64 bits, so a huge length cannot wrap it either.
    if (length < 4 || at + 8 + length > src.size()) return Index(src, 0, 0);
    const std::uint32_t room = (length - 4) / 4;
    // A length of 44 leaves room for (44 - 4) / 4 = 10 entries, so a stored count of 1000 is cut
    // to 10.
    const std::uint32_t count = std::min(le32(head + 8), room);
    if (count < 2) return Index(src, 0, 0);
    table = at + 12;
    return Index(src, table, count);
}

}  // namespace

std::uint32_t Index::at(std::uint32_t i) const {
    if (i >= count_) return 0;
    // As many windows as the index fills, up to kWindows.
    const std::size_t slots = std::min<std::size_t>(kWindows, (count_ + kWindow - 1) / kWindow);
    if (cache_.empty()) {
        cache_.assign(kWindow * slots, 0);
        // No window has this number, so every slot starts out as not loaded.
        tag_.fill(UINT32_MAX);
    }
    const std::uint32_t window = i / kWindow;
    // Each window has one fixed slot, and windows 64 apart share it once the index fills more than
    // 64. Entry 71685 is in window 70, slot 6, at position 5; loading it replaces window 6.
    const std::size_t slot = window % slots;
    std::uint32_t* entries = cache_.data() + slot * kWindow;
    if (tag_[slot] != window) {
        const std::uint32_t first = window * kWindow;
        const std::uint32_t n = std::min(kWindow, count_ - first);
        std::vector<unsigned char> raw(static_cast<std::size_t>(n) * 4);
        // The table lies inside the index record, which lies inside the source.
        if (!src_.readat(table_ + std::uint64_t{first} * 4, raw.data(), raw.size())) return 0;
        for (std::uint32_t k = 0; k < n; ++k) entries[k] = le32(raw.data() + std::size_t{k} * 4);
        // The tag is set only after the entries are filled, so a failed read leaves the slot's old
        // window valid.
        tag_[slot] = window;
    }
    return entries[i % kWindow];
}

Reader::Reader(const Source& src) : src_(src), index_([&] {
    std::uint64_t table = 0;
    return readindex(src, table);
}()) {}

bool Reader::recordat(std::uint64_t offset, Record& rec) const {
    unsigned char head[8];
    if (!src_.readat(offset, head, 8)) return false;
    if (head[0] != 'R' || head[1] != 'S' || head[2] != 0 || head[3] != 0) return false;
    const std::uint32_t length = le32(head + 4);
    // Compared by subtraction, which relies on the head read above having shown that 8 bytes exist
    // at offset.
    if (length > src_.size() - offset - 8) return false;
    rec.offset = offset;
    rec.length = length;
    return true;
}

bool Reader::record(std::uint32_t i, Record& rec) const {
    if (i == 0 || i >= index_.count()) return false;
    const std::uint32_t offset = index_.at(i);
    return offset != 0 && recordat(offset, rec);
}

bool Reader::envelope(std::uint32_t i, Envelope& env) const {
    Record rec;
    if (!record(i, rec) || rec.length != kEnvelopeLength) return false;
    // The array includes the 8-byte record head, so the positions below count from the record's
    // start. The last field, at 0x82, ends exactly at byte 134.
    unsigned char e[8 + kEnvelopeLength];
    if (!src_.readat(rec.offset, e, sizeof e)) return false;
    env.kind = le16(e + 0x08);
    env.flags = le16(e + 0x0A);
    env.status = le32(e + 0x16);
    const auto* title = reinterpret_cast<const char*>(e + 0x1A);
    env.title.assign(title, textlen(title, 80));
    env.data = le32(e + 0x72);
    env.next = le32(e + 0x76);
    env.prev = le32(e + 0x7A);
    env.parent = le32(e + 0x7E);
    env.child = le32(e + 0x82);
    return true;
}

bool Reader::body(const Record& rec, std::vector<unsigned char>& buf) const {
    // Checked before the resize, so that a wrong length cannot ask for a huge buffer.
    if (rec.length > kMaxRecord) return false;
    buf.resize(rec.length);
    return rec.length == 0 || src_.readat(rec.body(), buf.data(), rec.length);
}

bool Reader::scan(std::uint64_t from, Record& rec, bool& whole) const {
    constexpr std::size_t kChunk = 1 << 20;
    const std::uint64_t size = src_.size();
    // The window read last still serves a scan from inside it while a good
    // stretch of it is left: a scan goes on right after each record it
    // found, and reading a whole window again for each record of a file of
    // small ones cost more than all the rest of the scan.
    constexpr std::size_t kKeep = 64 << 10;
    std::uint64_t pos = std::max<std::uint64_t>(from, 1);
    const unsigned char* const mem = src_.inmemory();
    while (pos + 8 <= size) {
        std::size_t n = 0;
        const unsigned char* p = nullptr;
        const std::uint64_t wend = scanat_ + scanlen_;
        if (mem != nullptr) {
            // Bytes in memory are scanned where they lie.
            p = mem + pos;
            n = static_cast<std::size_t>(size - pos);
        } else if (scanlen_ != 0 && pos >= scanat_ && pos < wend && (wend - pos >= kKeep || wend == size)) {
            p = scanbuf_.get() + (pos - scanat_);
            n = static_cast<std::size_t>(wend - pos);
        } else {
            if (scanbuf_ == nullptr) {
                scanbuf_.reset(new unsigned char[static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size)) + 1]);
            }
            n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - pos));
            scanlen_ = 0;
            if (!src_.readat(pos, scanbuf_.get(), n)) return false;
            scanat_ = pos;
            scanlen_ = n;
            p = scanbuf_.get();
        }
        // Heads that start in this window; the last 3 bytes start the next one.
        const std::size_t last = n >= 4 ? n - 3 : 0;
        std::size_t k = 0;
        while (k < last) {
            const void* hit = std::memchr(p + k, 'R', last - k);
            if (hit == nullptr) break;
            k = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
            if (p[k + 1] == 'S' && p[k + 3] == 0 && p[k + 2] == 0) {
                unsigned char head[8];
                const std::uint64_t at = pos + k;
                if (src_.readat(at, head, 8)) {
                    rec.offset = at;
                    rec.length = le32(head + 4);
                    whole = rec.length <= size - at - 8;
                    return true;
                }
            }
            ++k;
        }
        if (n < 4) break;
        pos += last;
        if (scanned_) scanned_(pos);
    }
    return false;
}

}  // namespace drombix::cabinet
