#include "extract/plainlist.h"

#include <memory>
#include <vector>

#include "extract/names.h"
#include "textout.h"

namespace drombix {

int pagecmp(const local& l, std::string_view newnm) {
    return compare(MatchRule::page, l.locnm, newnm, 0) == Verdict::differ ? 1 : 0;
}

local* PlainList::newlocal(std::string_view nm, local* after) {
    local& l = locs_.emplace_back();
    l.locnm.assign(nm);
    if (after != nullptr) after->nxt = &l;
    return &l;
}

domain* PlainList::newdomain(std::string_view dname, std::string_view uname, domain* after) {
    domain& d = doms_.emplace_back();
    d.domnm.assign(dname);
    if (after != nullptr) after->nxt = &d;
    d.loc = newlocal(uname, nullptr);
    return &d;
}

void PlainList::addentry(std::string_view dname, std::string_view uname, int boline, TextOut* trace) {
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
    newlocal(uname, lloc);
    if (trace != nullptr) *trace << "New User: " << uname << " \tAfter: " << lloc->locnm << '\n';
}

#ifdef DROMBIX_PLAIN_RULES
// Builds of the plain rules: every DomainList is the walk. It keeps no
// tables of names and needs no first sizes, queue or walk ahead.
struct DomainList::Impl {
    PlainList walk;
    explicit Impl(NameKind kind) : walk(kind) {}
};

DomainList::DomainList(NameKind kind) : impl_(std::make_unique<Impl>(kind)) {}
DomainList::~DomainList() = default;

void DomainList::addentry(std::string_view dname, std::string_view uname, int boline, TextOut* trace) {
    impl_->walk.addentry(dname, uname, boline, trace);
}
const domain* DomainList::head() const { return impl_->walk.head(); }
const std::vector<std::uint32_t>* DomainList::names(std::size_t) const { return nullptr; }
const local& DomainList::record(std::uint32_t number) const { return impl_->walk.record(number); }
void DomainList::expect(std::uint64_t) {}
void DomainList::expectnames(std::size_t) {}
void DomainList::addqueued(std::string_view dname, std::string_view uname, int boline) {
    impl_->walk.addqueued(dname, uname, boline);
}
void DomainList::flush() const {}
void DomainList::prefetchdomain(std::size_t) const {}
#endif

}  // namespace drombix
