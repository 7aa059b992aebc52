// Both extraction lists from the cleaner's own output, while it runs.
//
// Reading the 1 GB cleaned text file back took a third of a -be run's CPU
// time on the 1 GiB benchmark corpus, most of it the kernel's copies, and
// the two lists one after the other most of the rest. Here each list takes
// the writer's buffers on a thread of its own, and only the lines that can
// hold a find: those with an '@' for the address list, those with
// "http://" for the page list. The buffers hold the very bytes written to
// the cleaned text file, whole lines with CR LF, so each line is scanned as
// the pass would read it back.
#include "extract/livescan.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "drombix.h"
#include "extract/scanutil.h"

namespace drombix {

namespace {

// The line of `text` (whole lines) that holds p: from after the last LF
// before p to its CR.
void linearound(const char* text, const char* p, const char* end, const char*& b, const char*& e) {
    b = p;
    while (b > text && b[-1] != '\n') --b;
    e = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    if (e == nullptr) e = end;
}

// The line as the passes read it: its characters, a line feed, a NUL.
// Cleaned lines never exceed 126 characters; a longer one would be cut as a
// 128-byte read cuts it.
void takeline(LineBuf& s, const char* b, const char* e) {
    const std::size_t n = std::min(static_cast<std::size_t>(e - b), kLineSize - 2);
    std::memcpy(s.s, b, n);
    s.s[n] = '\n';
    s.s[n + 1] = '\0';
}

void emaillines(const char* text, std::size_t size, DomainList& dom) {
    const char* const end = text + size;
    const char* q = text;
    LineBuf s;
    while (q < end) {
        const auto* at = static_cast<const char*>(std::memchr(q, '@', static_cast<std::size_t>(end - q)));
        if (at == nullptr) return;
        const char* b;
        const char* e;
        linearound(text, at, end, b, e);
        takeline(s, b, e);
        scanemailline(s.s, dom, nullptr);
        q = e == end ? end : e + 2;
    }
}

// Whether the ':' at c is that of an "http://"; the pass finds links so.
bool islink(const char* text, const char* c, const char* end) {
    return c - text >= 4 && std::memcmp(c - 4, "http", 4) == 0 && end - c >= 3 && c[1] == '/' && c[2] == '/';
}

void booklines(const char* text, std::size_t size, DomainList& udom) {
    const char* const end = text + size;
    const char* q = text;
    LineBuf s;
    while (q < end) {
        const auto* c = static_cast<const char*>(std::memchr(q, ':', static_cast<std::size_t>(end - q)));
        if (c == nullptr) return;
        if (!islink(text, c, end)) {
            q = c + 1;
            continue;
        }
        const char* b;
        const char* e;
        linearound(text, c, end, b, e);
        takeline(s, b, e);
        scanbookline(s.s, udom, nullptr);
        q = e == end ? end : e + 2;
    }
}

}  // namespace

LiveList::LiveList(NameKind kind) : kind_(kind), list_(std::make_unique<DomainList>(kind)) {}

void LiveList::take(const char* p, std::size_t n) noexcept {
    if (failed_) return;
    try {
        if (kind_ == NameKind::email) {
            emaillines(p, n, *list_);
        } else {
            booklines(p, n, *list_);
        }
    } catch (...) {
        // Out of memory, as a rule: the pass then reads the file and meets
        // the failure, if it is one, itself.
        list_.reset();
        failed_ = true;
    }
}

void LiveList::lost() noexcept {
    list_.reset();
    failed_ = true;
}

std::unique_ptr<DomainList> LiveList::list() { return std::move(list_); }

void scanlive(const PassInput& in, const DomainList* dom, const DomainList* udom, TextReader& out, TextWriter& bk,
              std::ostream& con) {
    if (dom != nullptr) {
        const std::string emfylnm = fnmerge(in.parts.drive, in.parts.dir, in.parts.file, ".eml");
        TextWriter em;
        if (!em.open(emfylnm)) throw openfailure(emfylnm);
        con << "\nEXTRACTING EMAIL ADDRESSES TO FILE: " << emfylnm << '\n';
        // The pass would read the cleaned text file here: it must open.
        if (!out.open(in.outfylnm)) throw readfailure(in.outfylnm);
        writeemail(in, *dom, em, con);
        em.close();
    }
    if (udom != nullptr) {
        const std::string bkfylnm = fnmerge(in.parts.drive, in.parts.dir, in.parts.file, ".bkm");
        if (!bk.open(bkfylnm)) throw openfailure(bkfylnm);
        con << "\nEXTRACTING WWW BOOKMARKS TO FILE: " << bkfylnm << '\n';
        if (!out.isopen() && !out.open(in.outfylnm)) throw readfailure(in.outfylnm);
        writebook(in, *udom, bk, con);
    }
}

}  // namespace drombix
