// The address pass: every '@' of the cleaned text, its domain and user name.
#include <cstring>
#include <ostream>

#include "drombix.h"
#include "extract/classes.h"
#include "extract/scanners.h"
#include "extract/scanutil.h"

namespace drombix {

void scanemailline(const char* s, DomainList& dom, std::ostream* trace) {
    char dname[kLineSize];
    char uname[kLineSize];
    std::size_t pos = 0;
    for (;;) {
        const char* at = std::strchr(s + pos, '@');
        if (at == nullptr) return;
        const auto a = static_cast<std::size_t>(at - s);

        std::size_t e = a + 1;
        std::size_t n = 0;
        while (n + 1 < kLineSize && isdomain(static_cast<unsigned char>(s[e])) != 0) dname[n++] = lower(s[e++]);
        dname[n] = '\0';
        pos = e;  // a rejected domain lets the search go on from here
        if (validdomain(dname) == 0) continue;

        // Leftwards, never before the first column.
        std::size_t b = a;
        while (b > 0 && isdomain(static_cast<unsigned char>(s[b - 1])) != 0) --b;
        const bool firstcol = b == 0;
        // After a '/' (as in "http://"), the two characters that follow it
        // are dropped from the user name.
        std::size_t from = b;
        if (!firstcol && s[b - 1] == '/' && a - b >= 2) from = b + 2;
        n = 0;
        for (std::size_t i = from; i < a && n + 1 < kLineSize; ++i) uname[n++] = lower(s[i]);
        uname[n] = '\0';

        // A rejected user name hides the rest of its line.
        if (validemail(uname) == 0) return;
        if (trace == nullptr) {
            dom.addqueued(dname, std::string_view(uname, n), firstcol ? 1 : 0);
        } else {
            dom.addentry(dname, std::string_view(uname, n), firstcol ? 1 : 0, trace);
        }
    }
}

ListCounts writeemail(const DomainList& dom, TextWriter& em) {
    long domains = 0;
    long addresses = 0;
    std::size_t pos = 0;
    for (const domain* d = dom.head(); d != nullptr; d = d->nxt, ++pos) {
        ++domains;
        em.write("\n");
        em.writeline(d->domnm.data(), d->domnm.size());
        eachname(dom, pos, d, [&](const local& l) {
            ++addresses;
            // The user name is written as text, the domain name as it stands.
            if (plainline(2 + l.locnm.size() + d->domnm.size(), l.locnm)) {
                putline(em, "\t", l.locnm, "@", d->domnm);
                return;
            }
            em.write("\t");
            em.write(l.locnm);
            em.write("@");
            em.writeline(d->domnm.data(), d->domnm.size());
        });
    }
    return {domains, addresses};
}

}  // namespace drombix
