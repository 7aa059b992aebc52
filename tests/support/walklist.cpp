/*
 * Adds each new name at the tail of its linked list, so list order is order of arrival and the
 * first match is the oldest. Nodes live in deques, where emplace_back leaves earlier elements in
 * place; the raw prev, nxt, loc and head links depend on that.
 */
#include "support/walklist.h"

#include "textout.h"

namespace drombix::test {

local* WalkList::newlocal(std::string_view nm, local* after) {
    local& l = locs_.emplace_back();
    l.locnm.assign(nm);
    l.prev = after;
    if (after != nullptr) after->nxt = &l;
    return &l;
}

domain* WalkList::newdomain(std::string_view dname, std::string_view uname, domain* after) {
    domain& d = doms_.emplace_back();
    d.domnm.assign(dname);
    d.prev = after;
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
