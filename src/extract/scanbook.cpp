// The bookmark pass: every lower-case "http://" of the cleaned text, its
// domain and page path.
#include <cstring>
#include <ostream>

#include "drombix.h"
#include "extract/classes.h"
#include "extract/passes.h"
#include "extract/scanutil.h"

namespace drombix {

void scanbookline(const char* s, DomainList& udom, std::ostream* trace) {
    static constexpr char kHttp[] = "http://";
    static constexpr std::size_t kHttpLen = sizeof kHttp - 1;
    char dname[kLineSize];
    char uname[kLineSize];
    const std::size_t len = std::strlen(s);
    std::size_t pos = 0;
    for (;;) {
        // memchr for the 'h' and one compare beat a general substring search
        // several times over on lines of mail text (strstr took a quarter of
        // the pass on a 200 MB corpus).
        const char* h = nullptr;
        for (std::size_t from = pos; from + kHttpLen <= len;) {
            const void* c = std::memchr(s + from, 'h', len - kHttpLen + 1 - from);
            if (c == nullptr) break;
            const char* at = static_cast<const char*>(c);
            if (std::memcmp(at + 1, kHttp + 1, kHttpLen - 1) == 0) {
                h = at;
                break;
            }
            from = static_cast<std::size_t>(at - s) + 1;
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
        udom.addentry(dname, std::string_view(uname, n), 0, trace);
        // The character that ended the path cannot begin a link; past the
        // line's end there is nothing left to search.
        if (s[e] == '\0') return;
        pos = e + 1;
    }
}

void scanbook(const PassInput& in, bool genemail, TextReader& out, TextWriter& bk, std::ostream& con) {
    const std::string bkfylnm = fnmerge(in.parts.drive, in.parts.dir, in.parts.file, ".bkm");
    if (!bk.open(bkfylnm)) throw openfailure(bkfylnm);
    con << "\nEXTRACTING WWW BOOKMARKS TO FILE: " << bkfylnm << '\n';
    if (genemail && out.isopen()) {
        out.rewind();
    } else if (!out.open(in.outfylnm)) {
        throw unreadable(in.outfylnm);
    }

    DomainList udom(NameKind::page);
    std::ostream* trace = in.verbose ? &con : nullptr;
    LineBuf s;
    while (out.getline(s.s, sizeof s.s)) scanbookline(s.s, udom, trace);

    long domains = 0;
    long pages = 0;
    for (const domain* d = udom.head(); d != nullptr; d = d->nxt) {
        ++domains;
        bk.write("\n");
        bk.writeline(d->domnm.data(), d->domnm.size());
        for (const local* l = d->loc; l != nullptr; l = l->nxt) {
            ++pages;
            bk.write("\thttp://");
            bk.write(d->domnm);
            bk.writeline(l->locnm.data(), l->locnm.size());
        }
    }
    if (in.verbose) {
        con << "The file " << in.outfylnm << " contains " << domains << " unique domains and " << pages
            << " unique web pages.\n";
    }
}

}  // namespace drombix
