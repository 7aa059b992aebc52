// The address list's file: each domain, then its addresses.
#include <cstring>

#include "drombix.h"
#include "extract/classes.h"
#include "extract/scanners.h"
#include "extract/scanutil.h"

namespace drombix {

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
