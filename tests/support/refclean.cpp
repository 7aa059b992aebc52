/*
 * Repeats the cleaning in the plainest way, one byte at a time. The marker test exists twice:
 * aolctl runs it on a stream with push-back, and referencelines runs it inline on an index into
 * memory. Both cut the look-ahead at its first zero byte before markerskip sees it, so a change to
 * one must be made to the other.
 */
#include "support/refclean.h"

#include <algorithm>
#include <cstring>

#include "cleaner/markers.h"

namespace drombix::test {

// Table order decides, not position in the text: of two markers present, the one listed first in
// kMarkers gives the skip.
std::size_t markerskip(const char* p, std::size_t n) {
    const std::string_view look(p, n);
    for (const Marker& m : kMarkers) {
        if (look.find(m.text) != std::string_view::npos) return m.skip;
    }
    return 0;
}

// The 'A' is pushed back and the look-ahead read from it: up to 49 bytes,
// stopping after a line feed.
int aolctl(PushbackStream& fin) {
    fin.ungetc('A');
    // Offset of the 'A' itself, since a pushed-back byte counts as unread.
    const std::int64_t curpos = fin.tell();
    char msg[kLook + 1];
    getline(fin, msg, sizeof msg);
    // The search ends at the first zero byte, as for any C string.
    const std::size_t skip = markerskip(msg, std::strlen(msg));
    if (skip != 0) {
        fin.seek(curpos + static_cast<std::int64_t>(skip));
        return 1;
    }
    fin.seek(curpos + 1);
    return 0;
}

std::vector<RefLine> referencelines(const unsigned char* data, std::size_t size) {
    std::vector<RefLine> lines;
    std::string line;
    int flag = 1;
    std::size_t pos = 0;
    auto wrap = [&] {
        const std::size_t k = line.rfind(' ');
        if (k == std::string::npos) {
            // Never more than 126 characters: one past them begins the next line.
            const std::size_t n = std::min<std::size_t>(line.size(), 126);
            lines.push_back({line.substr(0, n), false});
            line.erase(0, n);
        } else {
            lines.push_back({line.substr(0, k), false});
            line.erase(0, k + 1);
        }
    };
    for (;;) {
        const int c = pos < size ? data[pos++] : -1;
        if (c == 'A') {
            // This branch bypasses the length check at the bottom of the loop, so a run of 'A's
            // needs its own limit: 200 of them with no marker give a line of 126 and leave 74
            // held.
            if (line.size() >= 126) wrap();
            const std::size_t a = pos - 1;
            std::string msg;
            for (std::size_t i = a; i < size && msg.size() < kLook; ++i) {
                msg += static_cast<char>(data[i]);
                if (data[i] == '\n') break;
            }
            msg = msg.substr(0, msg.find('\0'));
            const std::size_t skip = markerskip(msg.data(), msg.size());
            line += skip != 0 ? ' ' : 'A';
            pos = a + (skip != 0 ? skip : 1);
            continue;
        }
        if (c >= 0x20 && c <= 0x7E) {
            line += static_cast<char>(c);
            flag = 1;
        } else if (c == 0x08) {
            line += '\b';
        } else if (c == 0x0A || c == 0x7F) {
            if (!line.empty()) lines.push_back({line, true});
            line.clear();
        } else {
            // A run of other bytes, such as a tab and a CR, gives one space. Only a printable byte
            // outside the 'A' branch sets flag again; a line end or a backspace does not.
            if (flag == 1) line += ' ';
            flag = 0;
        }
        if (line.size() > 90) wrap();
        if (c == -1) break;
    }
    return lines;
}

std::string referenceclean(const std::string& f) {
    std::string out;
    for (const RefLine& l : referencelines(reinterpret_cast<const unsigned char*>(f.data()), f.size())) {
        out += l.text + "\r\n";
    }
    return out;
}

}  // namespace drombix::test
