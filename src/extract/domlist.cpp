#include "extract/domlist.h"

#include <deque>
#include <functional>
#include <ostream>
#include <vector>

#include "extract/domindex.h"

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

namespace {

void tracenewdomain(std::ostream* trace, std::string_view dname, std::string_view uname) {
    if (trace != nullptr) *trace << "New Domain: " << dname << " \tFirst User : " << uname << '\n';
}

void tracenewuser(std::ostream* trace, std::string_view uname, const local& after) {
    if (trace != nullptr) *trace << "New User: " << uname << " \tAfter: " << after.locnm << '\n';
}

}  // namespace

struct DomainList::Impl {
    NameKind kind;
    Lookup lookup;
    // Deques keep every record at a fixed address while the list grows.
    std::deque<domain> doms;
    std::deque<local> locs;
    domain* head = nullptr;
    domain* last = nullptr;

    // The index, and the records by position in list order: the domains,
    // and the names of each domain (a domain's number is its position).
    NameIndex domidx{MatchRule::domain};
    NameIndex locidx;
    std::vector<domain*> domv;
    std::vector<std::vector<local*>> locv;

    // Pairs that were merged without changing anything. The same pair
    // merges the same way again as long as no stored name before its match
    // changed: records appended since stand behind the match. Mail repeats
    // a few addresses over and over; this spares them the index.
    struct Repeat {
        std::string dname;
        std::string uname;
        int boline = 0;
        bool valid = false;
        std::uint64_t domver = 0;
        std::uint64_t locver = 0;
        std::size_t dpos = 0;
    };
    std::vector<Repeat> repeats;  // 4096 slots, made for the first indexed pair
    std::uint64_t domver = 0;           // bumped when a domain takes a new form
    std::vector<std::uint64_t> locver;  // per domain, bumped when one of its names does

    explicit Impl(NameKind k, Lookup l)
        : kind(k), lookup(l), locidx(k == NameKind::email ? MatchRule::email : MatchRule::page) {
        domidx.addowner();
    }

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
        last = &d;
        if (lookup == Lookup::index) {
            domidx.append(0, &d.domnm);
            const std::uint32_t owner = locidx.addowner();
            locidx.append(owner, &d.loc->locnm);
            domv.push_back(&d);
            locv.push_back({d.loc});
            locver.push_back(0);
        }
        return &d;
    }

    int cmp(local& l, std::string_view uname, int boline) const {
        return kind == NameKind::email ? emlcmp(l, uname, boline) : pagecmp(l, uname);
    }

    void walk(std::string_view dname, std::string_view uname, int boline, std::ostream* trace);
    void indexed(std::string_view dname, std::string_view uname, int boline, std::ostream* trace);
};

// Both walks are first-match in list order: the comparisons are not
// equivalences, so another order would give another list.
void DomainList::Impl::walk(std::string_view dname, std::string_view uname, int boline, std::ostream* trace) {
    domain* ldom = nullptr;
    domain* d = head;
    for (; d != nullptr; d = d->nxt) {
        if (domcmp(*d, dname) == 0) break;
        ldom = d;
    }
    if (d == nullptr) {
        newdomain(dname, uname, ldom);
        tracenewdomain(trace, dname, uname);
        return;
    }
    local* lloc = nullptr;
    for (local* l = d->loc; l != nullptr; l = l->nxt) {
        if (cmp(*l, uname, boline) == 0) return;
        lloc = l;
    }
    newlocal(uname, lloc);
    tracenewuser(trace, uname, *lloc);
}

// The same decisions as the walk: the index names the first record whose
// comparison returns 0, and that comparison is then made, replacing the
// stored name where the walk would.
void DomainList::Impl::indexed(std::string_view dname, std::string_view uname, int boline, std::ostream* trace) {
    // Made here, not with the list: a list that never takes a pair (or one
    // walked without the index) then costs nothing.
    if (repeats.empty()) repeats.resize(4096);
    const std::size_t slot =
        (std::hash<std::string_view>{}(dname) * 31 + std::hash<std::string_view>{}(uname) + static_cast<std::size_t>(boline)) &
        (repeats.size() - 1);
    Repeat& r = repeats[slot];
    if (r.valid && r.boline == boline && r.domver == domver && r.locver == locver[r.dpos] && r.dname == dname &&
        r.uname == uname) {
        return;
    }

    const std::size_t dpos = domidx.find(0, dname, 0);
    if (dpos == NameIndex::npos) {
        newdomain(dname, uname, last);
        tracenewdomain(trace, dname, uname);
        return;
    }
    domain& d = *domv[dpos];
    bool changed = false;
    if (dname.size() > d.domnm.size()) {  // only a longer name can replace it
        const std::string old = d.domnm;
        (void)domcmp(d, dname);
        if (d.domnm != old) {
            domidx.renamed(0, dpos, old);
            ++domver;
            changed = true;
        }
    }

    const auto owner = static_cast<std::uint32_t>(dpos);
    std::vector<local*>& names = locv[dpos];
    const std::size_t lpos = locidx.find(owner, uname, boline);
    if (lpos == NameIndex::npos) {
        local* lloc = names.back();
        local* l = newlocal(uname, lloc);
        names.push_back(l);
        locidx.append(owner, &l->locnm);
        tracenewuser(trace, uname, *lloc);
        return;
    }
    local& l = *names[lpos];
    if (kind == NameKind::email && uname.size() < l.locnm.size()) {  // only a shorter name can replace it
        const std::string old = l.locnm;
        (void)emlcmp(l, uname, boline);
        if (l.locnm != old) {
            locidx.renamed(owner, lpos, old);
            ++locver[dpos];
            changed = true;
        }
    }
    if (!changed) {
        r.dname.assign(dname);
        r.uname.assign(uname);
        r.boline = boline;
        r.valid = true;
        r.domver = domver;
        r.locver = locver[dpos];
        r.dpos = dpos;
    }
}

DomainList::DomainList(NameKind kind, Lookup lookup) : impl_(std::make_unique<Impl>(kind, lookup)) {}

DomainList::~DomainList() = default;

const domain* DomainList::head() const { return impl_->head; }

void DomainList::addentry(std::string_view dname, std::string_view uname, int boline, std::ostream* trace) {
    Impl& m = *impl_;
    if (m.head == nullptr) {
        m.head = m.newdomain(dname, uname, nullptr);
        if (trace != nullptr) *trace << "First Domain: " << dname << " \tFirst User: " << uname << '\n';
        return;
    }
    if (m.lookup == Lookup::walk) {
        m.walk(dname, uname, boline, trace);
    } else {
        m.indexed(dname, uname, boline, trace);
    }
}

}  // namespace drombix
