#include "extract/domlist.h"

#include <deque>
#include <ostream>

namespace drombix {

int domcmp(domain& d, std::string_view newnm) {
    const std::string_view stored = d.domnm;
    const auto at = stored.find(newnm);
    if (at == 0) return 0;
    // A name found right after a dot is a parent domain: a different one.
    if (at != std::string_view::npos) return stored[at - 1] == '.' ? 1 : 0;
    if (newnm.find(stored) != std::string_view::npos) {
        d.domnm.assign(newnm);
        return 0;
    }
    return 1;
}

int emlcmp(local& l, std::string_view newnm, int boline) {
    const std::string_view stored = l.locnm;
    if (newnm.find(stored) != std::string_view::npos) return 0;
    // A shorter name from the start of a line does not replace a longer one.
    if (boline == 0 && stored.find(newnm) != std::string_view::npos) {
        l.locnm.assign(newnm);
        return 0;
    }
    return 1;
}

int pagecmp(const local& l, std::string_view newnm) {
    const std::string_view stored = l.locnm;
    if (stored == newnm) return 0;
    if (newnm.find(stored) != std::string_view::npos) return 1;
    // The index is always inside stored here: newnm is the shorter name.
    if (stored.find(newnm) != std::string_view::npos && stored[newnm.size()] != '/') return 0;
    return 1;
}

struct DomainList::Impl {
    NameKind kind;
    // Deques keep every record at a fixed address while the list grows.
    std::deque<domain> doms;
    std::deque<local> locs;
    domain* head = nullptr;

    local* newlocal(std::string_view nm, local* after) {
        local& l = locs.emplace_back();
        l.locnm.assign(nm);
        l.prev = after;
        if (after != nullptr) after->nxt = &l;
        return &l;
    }

    domain* newdomain(std::string_view dname, std::string_view uname, domain* after) {
        domain& d = doms.emplace_back();
        d.domnm.assign(dname);
        d.prev = after;
        if (after != nullptr) after->nxt = &d;
        d.loc = newlocal(uname, nullptr);
        return &d;
    }

    int cmp(local& l, std::string_view uname, int boline) const {
        return kind == NameKind::email ? emlcmp(l, uname, boline) : pagecmp(l, uname);
    }
};

DomainList::DomainList(NameKind kind) : impl_(std::make_unique<Impl>()) { impl_->kind = kind; }

DomainList::~DomainList() = default;

const domain* DomainList::head() const { return impl_->head; }

void DomainList::addentry(std::string_view dname, std::string_view uname, int boline, std::ostream* trace) {
    Impl& m = *impl_;
    if (m.head == nullptr) {
        m.head = m.newdomain(dname, uname, nullptr);
        if (trace != nullptr) *trace << "First Domain: " << dname << " \tFirst User: " << uname << '\n';
        return;
    }
    // Both walks are first-match in list order: the comparisons are not
    // equivalences, so another order would give another list.
    domain* ldom = nullptr;
    domain* d = m.head;
    for (; d != nullptr; d = d->nxt) {
        if (domcmp(*d, dname) == 0) break;
        ldom = d;
    }
    if (d == nullptr) {
        m.newdomain(dname, uname, ldom);
        if (trace != nullptr) *trace << "New Domain: " << dname << " \tFirst User : " << uname << '\n';
        return;
    }
    local* lloc = nullptr;
    for (local* l = d->loc; l != nullptr; l = l->nxt) {
        if (m.cmp(*l, uname, boline) == 0) return;
        lloc = l;
    }
    m.newlocal(uname, lloc);
    if (trace != nullptr) *trace << "New User: " << uname << " \tAfter: " << lloc->locnm << '\n';
}

}  // namespace drombix
