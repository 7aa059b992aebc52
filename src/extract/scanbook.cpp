// The bookmark list's file: each domain, then its links.
#include <cstring>

#include "drombix.h"
#include "extract/classes.h"
#include "extract/scanners.h"
#include "extract/scanutil.h"

namespace drombix {

ListCounts writebook(const DomainList& udom, TextWriter& bk) {
    long domains = 0;
    long pages = 0;
    std::size_t pos = 0;
    for (const domain* d = udom.head(); d != nullptr; d = d->nxt, ++pos) {
        ++domains;
        bk.write("\n");
        bk.writeline(d->domnm.data(), d->domnm.size());
        const bool plain = d->domnm.view().find('\n') == std::string_view::npos;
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
