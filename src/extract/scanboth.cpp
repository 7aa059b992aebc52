// Both extraction passes from one read of the cleaned text file.
#include <memory>
#include <new>
#include <ostream>

#include "drombix.h"
#include "extract/passes.h"
#include "extract/scanutil.h"

namespace drombix {

// Reading the cleaned text file line by line alone takes 0.16 s on the
// 256 MiB corpus; done once here instead of twice, a -be run went from
// 1.46 s to 1.28 s (medians of 7, load 4.8).
// The console shows nothing between the passes without the trace, so the
// bookmark file is still created, and its message printed, only once the
// address file is closed, as the passes one after the other do it.
void scanboth(const PassInput& in, TextReader& out, TextWriter& bk, std::ostream& con) {
    const std::string emfylnm = fnmerge(in.parts.drive, in.parts.dir, in.parts.file, ".eml");
    {
        TextWriter em;
        if (!em.open(emfylnm)) throw openfailure(emfylnm);
        con << "\nEXTRACTING EMAIL ADDRESSES TO FILE: " << emfylnm << '\n';
        if (!out.open(in.outfylnm)) throw readfailure(in.outfylnm);

        auto dom = std::make_unique<DomainList>(NameKind::email);
        std::unique_ptr<DomainList> udom;
        LineBuf s;
        try {
            udom = std::make_unique<DomainList>(NameKind::page);
            while (out.getline(s.s, sizeof s.s)) {
                scanemailline(s.s, *dom, nullptr);
                scanbookline(s.s, *udom, nullptr);
            }
        } catch (const std::bad_alloc&) {
            // Both lists at once may not fit where each alone does: the
            // passes then run one after the other, as without this.
            udom.reset();
            dom.reset();
            dom = std::make_unique<DomainList>(NameKind::email);
            out.rewind();
            while (out.getline(s.s, sizeof s.s)) scanemailline(s.s, *dom, nullptr);
        }
        writeemail(in, *dom, em, con);
        em.close();
        dom.reset();

        if (udom != nullptr) {
            const std::string bkfylnm = fnmerge(in.parts.drive, in.parts.dir, in.parts.file, ".bkm");
            if (!bk.open(bkfylnm)) throw openfailure(bkfylnm);
            con << "\nEXTRACTING WWW BOOKMARKS TO FILE: " << bkfylnm << '\n';
            writebook(in, *udom, bk, con);
            return;
        }
    }
    scanbook(in, true, out, bk, con);
}

}  // namespace drombix
