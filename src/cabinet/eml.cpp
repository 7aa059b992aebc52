#include "cabinet/eml.h"

#include <array>
#include <cstring>
#include <vector>

namespace drombix::cabinet {

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t daysfromcivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? static_cast<unsigned>(-3) : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool number(std::string_view s, std::int64_t& v) {
    if (s.empty() || s.size() > 9) return false;
    v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

}  // namespace

void emlfrommbox(std::string_view mbox, std::string& out) {
    const std::size_t nl = mbox.find('\n');
    if (nl == std::string_view::npos) return;
    std::string_view rest = mbox.substr(nl + 1);
    // The empty line that ends every message of the mbox.
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    out.reserve(out.size() + rest.size() + rest.size() / 16 + 2);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        const void* hit = std::memchr(rest.data() + pos, '\n', rest.size() - pos);
        const std::size_t eol = hit == nullptr ? rest.size() : static_cast<std::size_t>(static_cast<const char*>(hit) - rest.data());
        std::size_t k = pos;
        while (k < eol && rest[k] == '>') ++k;
        const bool quoted = k > pos && eol - k >= 5 && std::memcmp(rest.data() + k, "From ", 5) == 0;
        const std::size_t from = quoted ? pos + 1 : pos;
        out.append(rest.data() + from, eol - from);
        if (hit != nullptr) out += "\r\n";
        pos = eol + 1;
    }
}

void EmlFromMbox::flushstart(bool quoted, std::string& out) {
    out.append(quoted ? gt_ - 1 : gt_, '>');
    out.append("From ", from_);
    gt_ = 0;
    from_ = 0;
    start_ = false;
}

void EmlFromMbox::feed(std::string_view piece, std::string& out) {
    static constexpr char kFrom[] = "From ";
    std::size_t i = 0;
    const std::size_t n = piece.size();
    if (first_) {
        const void* hit = std::memchr(piece.data(), '\n', n);
        if (hit == nullptr) return;
        first_ = false;
        i = static_cast<std::size_t>(static_cast<const char*>(hit) - piece.data()) + 1;
    }
    out.reserve(out.size() + (n - i) + (n - i) / 16 + 2);
    while (i < n) {
        const char c = piece[i];
        if (lf_) {
            out += "\r\n";
            lf_ = false;
        }
        if (start_) {
            if (from_ == 0 && c == '>') {
                ++gt_;
                ++i;
                continue;
            }
            if (gt_ != 0 && c == kFrom[from_]) {
                ++i;
                if (++from_ == 5) flushstart(true, out);
                continue;
            }
            flushstart(false, out);
            continue;  // c again, in the line
        }
        if (c == '\n') {
            lf_ = true;
            start_ = true;
            ++i;
            continue;
        }
        const void* hit = std::memchr(piece.data() + i, '\n', n - i);
        const std::size_t e = hit == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(hit) - piece.data());
        out.append(piece.data() + i, e - i);
        i = e;
    }
}

void EmlFromMbox::end(std::string& out) {
    if (start_ && (gt_ != 0 || from_ != 0)) flushstart(false, out);
    *this = EmlFromMbox();
}

bool fromlinetime(std::string_view mbox, std::int64_t& utc) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string_view line = mbox.substr(0, mbox.find('\n'));
    // The last five words: weekday, month, day, time, year.
    std::array<std::string_view, 5> w;
    std::size_t found = 0;
    while (found < w.size()) {
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        const std::size_t sp = line.rfind(' ');
        if (sp == std::string_view::npos) return false;
        w[w.size() - 1 - found++] = line.substr(sp + 1);
        line = line.substr(0, sp);
    }
    unsigned month = 0;
    for (unsigned i = 0; i < 12; ++i) {
        if (w[1] == kMonths[i]) month = i + 1;
    }
    std::int64_t day = 0, year = 0, h = 0, m = 0, s = 0;
    const std::string_view t = w[3];
    if (month == 0 || !number(w[2], day) || !number(w[4], year) || t.size() != 8 || t[2] != ':' || t[5] != ':' ||
        !number(t.substr(0, 2), h) || !number(t.substr(3, 2), m) || !number(t.substr(6, 2), s) || day < 1 ||
        day > 31) {
        return false;
    }
    utc = daysfromcivil(year, month, static_cast<unsigned>(day)) * 86400 + h * 3600 + m * 60 + s;
    return true;
}

}  // namespace drombix::cabinet
