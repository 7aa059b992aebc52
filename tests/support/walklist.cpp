#include "support/walklist.h"

#include "extract/names.h"
#include "textout.h"

namespace drombix::test {

int pagecmp(const local& l, std::string_view newnm) {
    return compare(MatchRule::page, l.locnm, newnm, 0) == Verdict::differ ? 1 : 0;
}

local* WalkList::newlocal(std::string_view nm, local* after) {
    local& l = locs_.emplace_back();
    l.locnm.assign(nm);
    if (after != nullptr) after->nxt = &l;
    return &l;
}

domain* WalkList::newdomain(std::string_view dname, std::string_view uname, domain* after) {
    domain& d = doms_.emplace_back();
    d.domnm.assign(dname);
    if (after != nullptr) after->nxt = &d;
    d.loc = newlocal(uname, nullptr);
    return &d;
}

void WalkList::addentry(std::string_view dname, std::string_view uname, int boline, drombix::TextOut* trace) {
    if (head_ == nullptr) {
        head_ = newdomain(dname, uname, nullptr);
        if (trace != nullptr) *trace << "First Domain: " << dname << " \tFirst User: " << uname << '\n';
        return;
    }
    domain* ldom = nullptr;
    domain* d = head_;
    for (; d != nullptr; d = d->nxt) {
        if (domcmp(*d, dname) == 0) break;
        ldom = d;
    }
    if (d == nullptr) {
        newdomain(dname, uname, ldom);
        if (trace != nullptr) *trace << "New Domain: " << dname << " \tFirst User : " << uname << '\n';
        return;
    }
    local* lloc = nullptr;
    for (local* l = d->loc; l != nullptr; l = l->nxt) {
        const int differ = kind_ == NameKind::email ? emlcmp(*l, uname, boline) : pagecmp(*l, uname);
        if (differ == 0) return;
        lloc = l;
    }
    // lloc is the list's tail here and never null, because newdomain gives every domain its first
    // user; the trace below reads it.
    newlocal(uname, lloc);
    if (trace != nullptr) *trace << "New User: " << uname << " \tAfter: " << lloc->locnm << '\n';
}

}  // namespace drombix::test
