// The bookmark pass: every lower-case "http://" of the cleaned text, its
// domain and page path.
#include <cstring>
#include <ostream>

#include "drombix.h"
#include "extract/classes.h"
#include "extract/scanners.h"
#include "extract/scanutil.h"

namespace drombix {

void scanbookline(const char* s, DomainList& udom, std::ostream* trace) {
    static constexpr char kHttp[] = "http://";
    static constexpr std::size_t kHttpLen = sizeof kHttp - 1;
    char dname[kLineSize];
    char uname[kLineSize];
    std::size_t pos = 0;
    for (;;) {
        // A link is found by its ':', which mail text holds far more rarely
        // than 'h': looking for 'h' and comparing after it cost three times
        // as many instructions on a 50 MB corpus. Links are in the order of
        // their ':', so the first ':' of a link is that of the first link.
        const char* h = nullptr;
        for (const char* from = s + pos;;) {
            const char* c = std::strchr(from, ':');
            if (c == nullptr) break;
            if (static_cast<std::size_t>(c - s) >= pos + 4 && std::memcmp(c - 4, "http", 4) == 0 && c[1] == '/' &&
                c[2] == '/') {
                h = c - 4;
                break;
            }
            from = c + 1;
        }
        if (h == nullptr) return;

        std::size_t e = static_cast<std::size_t>(h - s) + kHttpLen;
        std::size_t n = 0;
        while (n + 1 < kLineSize && isdomain(static_cast<unsigned char>(s[e])) != 0) dname[n++] = lower(s[e++]);
        dname[n] = '\0';
        pos = e;  // a rejected domain lets the search go on from here
        if (validdomain(dname) == 0) continue;

        // The path begins with the character that ended the domain and takes
        // in every page character, a following "http://" included.
        n = 0;
        while (n + 1 < kLineSize && ispage(static_cast<unsigned char>(s[e])) != 0) uname[n++] = lower(s[e++]);
        uname[n] = '\0';
        if (trace == nullptr) {
            udom.addqueued(dname, std::string_view(uname, n), 0);
        } else {
            udom.addentry(dname, std::string_view(uname, n), 0, trace);
        }
        // The character that ended the path cannot begin a link; past the
        // line's end there is nothing left to search.
        if (s[e] == '\0') return;
        pos = e + 1;
    }
}

ListCounts writebook(const DomainList& udom, TextWriter& bk) {
    long domains = 0;
    long pages = 0;
    std::size_t pos = 0;
    for (const domain* d = udom.head(); d != nullptr; d = d->nxt, ++pos) {
        ++domains;
        bk.write("\n");
        bk.writeline(d->domnm.data(), d->domnm.size());
        const bool plain = d->domnm.find('\n') == std::string::npos;
        eachname(udom, pos, d, [&](const local& l) {
            ++pages;
            // The page path is written as it stands, the domain name as text.
            if (plain && plainline(8 + d->domnm.size() + l.locnm.size(), {})) {
                putline(bk, "\thttp://", d->domnm, l.locnm, {});
                return;
            }
            bk.write("\thttp://");
            bk.write(d->domnm);
            bk.writeline(l.locnm.data(), l.locnm.size());
        });
    }
    return {domains, pages};
}

}  // namespace drombix
