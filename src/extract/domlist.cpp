#include "extract/domlist.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <functional>
#include <limits>
#include <vector>

#include "extract/nameindex.h"
#include "extract/names.h"
#include "machinery/prefetch.h"
#include "machinery/segmented.h"
#include "platform/zeroed.h"

namespace drombix {

int domcmp(domain& d, std::string_view newnm) {
    const Verdict v = compare(MatchRule::domain, d.domnm, newnm, 0);
    if (v == Verdict::replace) d.domnm.assign(newnm);
    return v == Verdict::differ ? 1 : 0;
}

int emlcmp(local& l, std::string_view newnm, int boline) {
    const Verdict v = compare(MatchRule::email, l.locnm, newnm, boline);
    if (v == Verdict::replace) l.locnm.assign(newnm);
    return v == Verdict::differ ? 1 : 0;
}

// The indexed list; builds of the plain rules take the walk in its place
// (plainlist.cpp).
#ifndef DROMBIX_PLAIN_RULES

namespace {

void tracenewdomain(TextOut* trace, std::string_view dname, std::string_view uname) {
    if (trace != nullptr) *trace << "New Domain: " << dname << " \tFirst User : " << uname << '\n';
}

void tracenewuser(TextOut* trace, std::string_view uname, const local& after) {
    if (trace != nullptr) *trace << "New User: " << uname << " \tAfter: " << after.locnm << '\n';
}

// When each record of a list last changed, with the latest change among
// the first n records in a few steps (a tree of running maxima by powers of
// two). Records are only appended, and a change only raises a stamp.
class StampTree {
public:
    void append() {
        const std::size_t k = t_.size();
        std::uint64_t m = 0;
        for (std::size_t j = 1; j < (k & (~k + 1)); j <<= 1) m = std::max(m, t_[k - j]);
        t_.push_back(m);
    }
    void stamp(std::size_t pos, std::uint64_t when) {
        for (std::size_t k = pos + 1; k < t_.size(); k += k & (~k + 1)) t_[k] = std::max(t_[k], when);
    }
    /// The latest stamp among the records at positions 0..pos.
    std::uint64_t upto(std::size_t pos) const {
        std::uint64_t m = 0;
        for (std::size_t k = pos + 1; k > 0; k &= k - 1) m = std::max(m, t_[k]);
        return m;
    }

private:
    std::vector<std::uint64_t> t_{0};  // from 1: node k covers records k - lowbit(k) .. k - 1
};

// Where a pair went, and when.
struct Placed {
    std::uint32_t dpos = 0;
    std::uint32_t lpos = 0;
    std::uint64_t when = 0;  // the clock when it was placed
};

// Pairs placed lately, one to a slot by the hash of the key; a pair takes
// the slot of the one before it. The key is kept in the slot itself, so
// that the slot fetched ahead is all a repeated pair reads: kept as a
// string beside it, the compare of keys would miss the cache on most
// pairs. The table starts small and grows fourfold
// as pairs come: made whole at the first pair, its megabytes cost a run on
// a 100 KiB cabinet more page faults than all the rest of its address
// list. 16 384 slots keep the index's data in the cache on lists of many
// names; a larger table for lists of few names, which may have more
// distinct pairs than that, sends fewer pairs to the index, but its fresh
// pages cost what the index saves (bench/RESULTS.md, "The lists' tables").
class PairTable {
public:
    /// The entry of `key`, whose hash is `h`, or null.
    Placed* find(std::string_view key, std::uint64_t h) {
        if (waiting_) return nullptr;
        if (slots_.size() == 0) {
            ZeroedArray<Slot>(first_).swap(slots_);
            shift_ = 64 - log2of(first_);
        }
        Slot& e = slots_[start(h)];
        return e.len != 0 && e.hash == h && e.len == key.size() && std::memcmp(e.key, key.data(), key.size()) == 0
                   ? &e.at
                   : nullptr;
    }
    /// Slots to start with, a power of two: more for a longer text, whose
    /// pairs would soon make the table grow through every size.
    void expect(std::size_t slots) {
        first_ = kFirst;
        while (first_ * 2 <= std::min(slots, kSlots)) first_ *= 2;
    }
    /// From now on the table grows only while pairs repeat: at least one
    /// pair in four since it last grew found the records of an earlier
    /// one (repeated() counts them). For a text whose pairs are mostly
    /// new, on which a larger table would answer nothing but take fresh
    /// pages.
    void growbyrepeats() { byrepeats_ = true; }
    /// From now on the table is not made, and takes no pair, until pairs
    /// repeat: at least one in eight of the first kWaitPairs or more
    /// placed on records already in the list. For a whole text whose pairs
    /// are nearly all new, which the table would answer none of.
    void waitforrepeats() { waiting_ = true; }
    /// Whether the table still waits for repeats: it then needs no hash.
    bool waiting() const { return waiting_; }
    /// Counts a pair placed on records already in the list.
    void repeated() { ++repeats_; }
    /// Asks the memory for the slot of hash `h`.
    void prefetch(std::uint64_t h) const {
        if (waiting_ || slots_.size() == 0) return;
        const Slot* e = &slots_[start(h)];
        drombix::prefetch(e);
        drombix::prefetch(reinterpret_cast<const char*>(e) + sizeof(Slot) - 1);
    }
    /// Puts `key` in its slot, in place of what was there; a key too long
    /// for a slot is not kept. Entries found before stay valid unless the
    /// table grows, which it does only here.
    void add(std::string_view key, std::uint64_t h, const Placed& at) {
        if (waiting_) {
            if (++adds_ >= kWaitPairs && repeats_ * 8 >= adds_) {
                waiting_ = false;
                adds_ = 0;
                repeats_ = 0;
            }
            return;
        }
        if (++adds_ > 2 * slots_.size() && slots_.size() < kSlots && (!byrepeats_ || repeats_ * 4 >= adds_)) grow();
        if (key.empty() || key.size() > kKeyRoom) return;
        Slot& e = slots_[start(h)];
        e.hash = h;
        e.at = at;
        e.len = static_cast<std::uint8_t>(key.size());
        std::memcpy(e.key, key.data(), key.size());
    }

private:
    static constexpr std::size_t kSlots = std::size_t{1} << 14;
    static constexpr std::size_t kFirst = std::size_t{1} << 8;
    static constexpr std::size_t kWaitPairs = 32;
    // Two cache lines: the longest key of a cleaned line (at most 126
    // characters, a domain and a name with a '@' between) nearly fits.
    static constexpr std::size_t kKeyRoom = 128 - sizeof(std::uint64_t) - sizeof(Placed) - 1;
    struct Slot {
        std::uint64_t hash;
        Placed at;
        std::uint8_t len;  // the key's length; 0 for a free slot
        char key[kKeyRoom];
    };
    static_assert(sizeof(Slot) == 128, "a slot is two cache lines");
    std::size_t start(std::uint64_t h) const { return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ULL) >> shift_); }
    static int log2of(std::size_t n) {
        int bits = 0;
        while ((std::size_t{1} << bits) < n) ++bits;
        return bits;
    }
    // Four times the slots; the pairs held move to their new slots.
    void grow() {
        ZeroedArray<Slot> old(std::min(kSlots, slots_.size() * 4));
        old.swap(slots_);
        shift_ = 64 - log2of(slots_.size());
        adds_ = 0;
        repeats_ = 0;
        for (const Slot& e : old) {
            if (e.len != 0) slots_[start(e.hash)] = e;
        }
    }

    ZeroedArray<Slot> slots_;  // made with the first pair asked for
    std::size_t first_ = kFirst;  // slots it is made with
    int shift_ = 64 - 8;       // 64 - log2 of the slots
    std::size_t adds_ = 0;     // pairs added since the table last grew
    std::size_t repeats_ = 0;  // pairs placed on earlier records since then
    bool byrepeats_ = false;   // see growbyrepeats
    bool waiting_ = false;     // see waitforrepeats
};

// Where every domain name asked for last went: one entry per distinct
// name, which grows with the list, the names side by side in one string.
class DomainTable {
public:
    /// The entry of `name`, whose hash is `h`, or null.
    Placed* find(std::string_view name, std::uint64_t h) {
        if (slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = start(h) & mask;; i = (i + 1) & mask) {
            Slot& e = slots_[i];
            if (e.len == 0) return nullptr;
            if (e.hash == h && e.len - 1 == name.size() && names_.compare(e.off, name.size(), name) == 0) return &e.at;
        }
    }
    /// Asks the memory for the first slot of hash `h`.
    void prefetch(std::uint64_t h) const {
        if (!slots_.empty()) drombix::prefetch(&slots_[start(h) & (slots_.size() - 1)]);
    }
    /// Adds `name`, which is not in the table yet; past 4 GiB of names, the
    /// table takes no more and those domains are found in the index.
    void add(std::string_view name, std::uint64_t h, const Placed& at) {
        if (names_.size() + name.size() >= std::numeric_limits<std::uint32_t>::max()) return;
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = start(h) & mask;
        while (slots_[i].len != 0) i = (i + 1) & mask;
        slots_[i] = Slot{h, static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size() + 1), at};
        names_.append(name);
        ++used_;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t off = 0;  ///< where the name starts in names_
        std::uint32_t len = 0;  ///< its length + 1; 0 for a free slot
        Placed at;
    };
    static std::size_t start(std::uint64_t h) { return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ULL) >> 20); }
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(1024, slots_.size() * 2));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& e : old) {
            if (e.len == 0) continue;
            std::size_t i = start(e.hash) & mask;
            while (slots_[i].len != 0) i = (i + 1) & mask;
            slots_[i] = e;
        }
    }

    std::vector<Slot> slots_;
    std::string names_;
    std::size_t used_ = 0;
};

}  // namespace

struct DomainList::Impl {
    NameKind kind;
    // Records stay at fixed addresses while the list grows; a name record
    // is known by its number.
    std::deque<domain> doms;
    Segmented<local, 12> locs;
    domain* head = nullptr;
    domain* last = nullptr;

    // The domains by position in list order (a domain's number is its
    // position), and per domain its names: how many, the last one, and
    // once the domain holds kTableAt names and one of them is asked for by
    // position, the numbers of all of them in list order. Most domains hold
    // a few names and are walked: a table for each would cost every name
    // and every domain bytes of its own. The index
    // reads the stored names through them.
    static constexpr std::uint32_t kTableAt = 16;
    struct Names {
        std::uint32_t count = 0;
        std::uint32_t last = 0;   // number of the last name record
        std::uint32_t table = 0;  // 1 + its place in tables, or 0
    };
    std::vector<domain*> domv;
    std::vector<Names> dnames;
    static constexpr std::size_t kWalkAhead = 8;
    const local* walkahead[kWalkAhead] = {};  // see prefetchdomain
    std::vector<std::vector<std::uint32_t>> tables;

    // The name record at position `pos` of domain `dpos`.
    local& localat(std::size_t dpos, std::size_t pos) {
        Names& n = dnames[dpos];
        if (pos + 1 == n.count) return locs[n.last];
        if (n.table == 0) {
            if (n.count < kTableAt) {
                local* l = domv[dpos]->loc;
                for (std::size_t i = 0; i < pos; ++i) l = l->nxt;
                return *l;
            }
            maketable(dpos);
        }
        return locs[tables[n.table - 1][pos]];
    }
    void maketable(std::size_t dpos) {
        std::vector<std::uint32_t> t;
        t.reserve(dnames[dpos].count);
        for (const local* l = domv[dpos]->loc; l != nullptr; l = l->nxt) t.push_back(number(l));
        tables.push_back(std::move(t));
        dnames[dpos].table = static_cast<std::uint32_t>(tables.size());
    }
    // The number of a record, from the chunk that holds it: asked only for
    // the names a domain holds when its table is made.
    std::uint32_t number(const local* l) const { return static_cast<std::uint32_t>(locs.indexof(l)); }

    struct DomainNames final : NameSource {
        const std::vector<domain*>& v;
        explicit DomainNames(const std::vector<domain*>& d) : v(d) {}
        std::string_view name(std::uint32_t, std::size_t pos) const override { return v[pos]->domnm; }
    };
    struct LocalNames final : NameSource {
        Impl& m;
        explicit LocalNames(Impl& i) : m(i) {}
        std::string_view name(std::uint32_t owner, std::size_t pos) const override { return m.localat(owner, pos).locnm; }
    };
    DomainNames domnames{domv};
    LocalNames locnames{*this};
    NameIndex domidx{MatchRule::domain, domnames};
    NameIndex locidx;

    // Every pair placed, with the records it went to. The walk would place
    // the same pair the same way again as long as no stored name up to its
    // domain record, nor any name of that domain, changed since: records
    // appended later stand behind them, and the comparisons depend on the
    // stored names alone. On a text of few distinct names nearly every
    // pair is answered here (bench/RESULTS.md, "The lists' tables"), and
    // the index is asked only for new pairs and those after a change.
    PairTable placed;
    // The same for the domain walk alone: where each domain name last went
    // (lpos unused). Pairs of distinct names mostly repeat a domain: the
    // link list of the 64 MiB corpus of 1 000 000 distinct links holds a
    // dozen links a domain (bench/RESULTS.md, "The lists' tables"); a pair's
    // domain found here costs one probe of a table in place of a search of
    // the index. This table grows with the domains.
    DomainTable domplaced;
    std::string key;             // scratch: the key of the pair asked for
    std::uint64_t clock = 0;     // counts the changes of stored names
    StampTree domstamps;         // when each domain last took a new form
    std::uint64_t domlatest = 0; // the latest of those stamps: none later, no need to ask the tree
    std::vector<std::uint64_t> locstamp;  // per domain, when one of its names last changed

    explicit Impl(NameKind k)
        : kind(k), locidx(k == NameKind::email ? MatchRule::email : MatchRule::page, locnames) {
        domidx.addowner();
    }

    local* newlocal(std::string_view nm, local* after) {
        local& l = locs.emplace_back();
        l.locnm.assign(nm);
        if (after != nullptr) after->nxt = &l;
        return &l;
    }

    domain* newdomain(std::string_view dname, std::string_view uname, domain* after) {
        domain& d = doms.emplace_back();
        d.domnm.assign(dname);
        if (after != nullptr) after->nxt = &d;
        d.loc = newlocal(uname, nullptr);
        last = &d;
        domv.push_back(&d);
        dnames.push_back({1, static_cast<std::uint32_t>(locs.size() - 1), 0});
        domidx.append(0, d.domnm.view());
        const std::uint32_t owner = locidx.addowner();
        locidx.append(owner, d.loc->locnm.view());
        domstamps.append();
        locstamp.push_back(0);
        return &d;
    }

    void indexed(std::string_view dname, std::string_view uname, int boline, TextOut* trace);
    void indexed(std::string_view dname, std::string_view uname, int boline, TextOut* trace,
                 std::string_view pair, std::uint64_t h, std::uint64_t dh);
    Placed place(std::string_view dname, std::string_view uname, int boline, TextOut* trace, std::uint64_t dh);

    // Pairs waiting to be placed while their slots are fetched, in the
    // order they came: each holds its key (the domain name, a NUL, the
    // name, the flag) and the two hashes. Nearly every pair of a list of
    // distinct names misses the cache in both tables, one pair after the
    // other; the slots of the eighth pair ahead are asked for while this
    // one is placed, so that the misses overlap.
    struct Waiting {
        // The key in place: two names of a cleaned line, the NUL and the
        // flag; a std::string's assign and appends cost more than the copy.
        char key[2 * kLineSize + 2];
        std::size_t klen = 0;
        std::size_t dlen = 0;
        int boline = 0;
        std::uint64_t h = 0;
        std::uint64_t dh = 0;
    };
    static constexpr std::size_t kAhead = 8;
    Waiting waiting[kAhead];
    std::size_t first = 0;   // the oldest waiting pair
    std::size_t nwaiting = 0;
    void placeoldest();
    void placenow(std::string_view dname, std::string_view uname, int boline);
};

namespace {
// A hash of a name, eight bytes a step, begun from `start`: the tables
// only need their keys spread over the slots, and a hash of a byte at a
// time, twice a pair (the key and the domain name), is a cost per byte.
std::uint64_t hashname(std::string_view s, std::uint64_t start) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = start ^ (s.size() * kMul);
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        if (n >= 4) {
            std::uint32_t a;
            std::uint32_t b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            w = a | (std::uint64_t{b} << 32);
        } else {
            w = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
                (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
        }
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return h;
}

// The hash of a whole pair, going on from that of its domain name.
std::uint64_t pairhash(std::uint64_t dh, std::string_view uname, int boline) {
    return hashname(uname, dh ^ static_cast<std::uint64_t>(boline + 1));
}

// The hashes of a pair's domain name and of the whole pair.
void hashpair(std::string_view dname, std::string_view uname, int boline, std::uint64_t& h, std::uint64_t& dh) {
    dh = hashname(dname, 0);
    h = pairhash(dh, uname, boline);
}

// The key of a pair: names hold no NUL, so the NUL and the flag keep it
// unambiguous.
void makekey(std::string& key, std::string_view dname, std::string_view uname, int boline) {
    key.assign(dname);
    key.push_back('\0');
    key.append(uname);
    key.push_back(static_cast<char>('0' + boline));
}
}  // namespace

// The same decisions as the first-match walk in list order (the
// comparisons are not equivalences, so another order would give another
// list): the index names the first record whose
// comparison returns 0, and that comparison is then made, replacing the
// stored name where the walk would.
void DomainList::Impl::indexed(std::string_view dname, std::string_view uname, int boline, TextOut* trace) {
    makekey(key, dname, uname, boline);
    std::uint64_t h = 0;
    std::uint64_t dh = 0;
    hashpair(dname, uname, boline, h, dh);
    indexed(dname, uname, boline, trace, key, h, dh);
}

void DomainList::Impl::indexed(std::string_view dname, std::string_view uname, int boline, TextOut* trace,
                               std::string_view pair, std::uint64_t h, std::uint64_t dh) {
    Placed* seen = placed.find(pair, h);
    if (seen != nullptr) {
        const Placed& p = *seen;
        if (p.when == clock ||
            (locstamp[p.dpos] <= p.when && (domlatest <= p.when || domstamps.upto(p.dpos) <= p.when))) {
            return;  // merged again, changing nothing
        }
    }
    const std::size_t records = locs.size();
    const Placed now = place(dname, uname, boline, trace, dh);
    if (locs.size() == records) placed.repeated();
    if (seen != nullptr) {
        *seen = now;
    } else {
        placed.add(pair, h, now);
    }
}

Placed DomainList::Impl::place(std::string_view dname, std::string_view uname, int boline, TextOut* trace,
                               std::uint64_t dh) {
    Placed* dseen = domplaced.find(dname, dh);
    std::size_t dpos = 0;
    if (dseen != nullptr && (domlatest <= dseen->when || domstamps.upto(dseen->dpos) <= dseen->when)) {
        dpos = dseen->dpos;
    } else {
        dpos = domidx.find(0, dname, 0);
    }
    if (dpos == NameIndex::npos) {
        newdomain(dname, uname, last);
        tracenewdomain(trace, dname, uname);
        const Placed made{static_cast<std::uint32_t>(domv.size() - 1), 0, clock};
        if (dseen != nullptr) {
            *dseen = made;
        } else {
            domplaced.add(dname, dh, made);
        }
        return made;
    }
    domain& d = *domv[dpos];
    if (dname.size() > d.domnm.size()) {  // only a longer name can replace it
        const std::string old(d.domnm.view());
        (void)domcmp(d, dname);
        if (d.domnm != old) {
            domidx.renamed(0, dpos, old);
            domstamps.stamp(dpos, ++clock);
            domlatest = clock;
        }
    }
    const Placed found{static_cast<std::uint32_t>(dpos), 0, clock};
    if (dseen != nullptr) {
        *dseen = found;
    } else {
        domplaced.add(dname, dh, found);
    }

    const auto owner = static_cast<std::uint32_t>(dpos);
    const std::size_t lpos = locidx.find(owner, uname, boline);
    if (lpos == NameIndex::npos) {
        Names& n = dnames[dpos];
        local* lloc = &locs[n.last];
        const local* made = newlocal(uname, lloc);
        n.last = static_cast<std::uint32_t>(locs.size() - 1);
        ++n.count;
        if (n.table != 0) tables[n.table - 1].push_back(n.last);
        locidx.append(owner, made->locnm.view());
        tracenewuser(trace, uname, *lloc);
        return {owner, n.count - 1, clock};
    }
    local& l = localat(dpos, lpos);
    if (kind == NameKind::email && uname.size() < l.locnm.size()) {  // only a shorter name can replace it
        const std::string old(l.locnm.view());
        (void)emlcmp(l, uname, boline);
        if (l.locnm != old) {
            locidx.renamed(owner, lpos, old);
            locstamp[dpos] = ++clock;
        }
    }
    return {owner, static_cast<std::uint32_t>(lpos), clock};
}

void DomainList::Impl::placeoldest() {
    Waiting& w = waiting[first];
    first = (first + 1) % kAhead;
    --nwaiting;
    const std::string_view k(w.key, w.klen);
    const std::string_view dname = k.substr(0, w.dlen);
    const std::string_view uname = k.substr(w.dlen + 1, k.size() - w.dlen - 2);
    if (head == nullptr) {
        head = newdomain(dname, uname, nullptr);
        return;
    }
    indexed(dname, uname, w.boline, nullptr, k, w.h, w.dh);
}

// A pair placed as indexed() places it while the table of placed pairs
// waits for repeats (which it then finds nothing in, and only counts):
// without its key, the pair's hash or a wait in the queue, whose fetches
// ahead a short text's small tables do not need.
void DomainList::Impl::placenow(std::string_view dname, std::string_view uname, int boline) {
    if (head == nullptr) {
        head = newdomain(dname, uname, nullptr);
        return;
    }
    const std::size_t records = locs.size();
    const Placed now = place(dname, uname, boline, nullptr, hashname(dname, 0));
    if (locs.size() == records) placed.repeated();
    placed.add(std::string_view(), 0, now);
}

void DomainList::addqueued(std::string_view dname, std::string_view uname, int boline) {
    Impl& m = *impl_;
    if (m.placed.waiting() && m.nwaiting == 0) {
        m.placenow(dname, uname, boline);
        return;
    }
    if (m.nwaiting == Impl::kAhead) m.placeoldest();
    Impl::Waiting& w = m.waiting[(m.first + m.nwaiting) % Impl::kAhead];
    if (dname.size() + uname.size() + 2 <= sizeof w.key) {
        char* p = w.key;
        if (!dname.empty()) std::memcpy(p, dname.data(), dname.size());
        p += dname.size();
        *p++ = '\0';
        if (!uname.empty()) std::memcpy(p, uname.data(), uname.size());
        p += uname.size();
        *p++ = static_cast<char>('0' + boline);
        w.klen = static_cast<std::size_t>(p - w.key);
    } else {
        // Longer than two names of a line: placed now, after the pairs
        // waiting.
        addentry(dname, uname, boline, nullptr);
        return;
    }
    w.dlen = dname.size();
    w.boline = boline;
    hashpair(dname, uname, boline, w.h, w.dh);
    m.placed.prefetch(w.h);
    m.domplaced.prefetch(w.dh);
    ++m.nwaiting;
}

void DomainList::flush() const {
    Impl& m = *impl_;
    while (m.nwaiting > 0) m.placeoldest();
}

DomainList::DomainList(NameKind kind) : impl_(std::make_unique<Impl>(kind)) {}

// A text of some megabytes with thousands of distinct names takes its pair
// table and the name index's table of grams to sizes far past their
// smallest; grown through every size from 256 and 1024, each size outgrown
// would be fresh pages and a rehashing. The first sizes go by the text's
// length, up to the sizes such a text needs, which a longer text outgrows
// only with more names.
void DomainList::expect(std::uint64_t textbytes) {
    Impl& m = *impl_;
    const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(textbytes, std::uint64_t{1} << 40));
    m.placed.expect(bytes / 640);
    m.locidx.expect(std::min<std::size_t>(bytes / 400, 49152));
    m.domidx.expect(std::min<std::size_t>(bytes / 3200, 6144));
}

// A short text of nearly all distinct names fills its indexes' tables of
// grams to a few thousand entries, the most for the names of addresses
// and the domains of links (paths are short, link domains many and long;
// bench/RESULTS.md, "The lists' tables"), after three or four doublings
// from 1024 slots. Made at those sizes from a
// count of the text's marks, they are not rehashed; a
// text of a few names repeated makes tables larger than it needs, up to
// 256 KiB and 64 KiB.
void DomainList::expectnames(std::size_t marks) {
    Impl& m = *impl_;
    const std::size_t n = std::min<std::size_t>(marks, std::size_t{1} << 20);
    const bool email = m.kind == NameKind::email;
    m.locidx.presize(std::min<std::size_t>(email ? 4 * n : 2 * n, 24000));
    m.domidx.presize(std::min<std::size_t>(email ? 3 * n / 2 : 4 * n, 6000));
    // Its pairs are nearly all new: the table of placed pairs would grow
    // for nothing, so it waits for repeats.
    m.placed.growbyrepeats();
    m.placed.waitforrepeats();
}

DomainList::~DomainList() = default;

const domain* DomainList::head() const {
    flush();
    return impl_->head;
}

const std::vector<std::uint32_t>* DomainList::names(std::size_t pos) const {
    flush();
    if (pos >= impl_->dnames.size() || impl_->dnames[pos].table == 0) return nullptr;
    return &impl_->tables[impl_->dnames[pos].table - 1];
}

const local& DomainList::record(std::uint32_t number) const { return impl_->locs[number]; }

// The names of a domain without a table are reached one link after the
// other, a fetch from memory each: the walk keeps a cursor in each of the
// next kWalkAhead domains and moves each one link on per domain written, so
// that the fetches of several domains overlap.
void DomainList::prefetchdomain(std::size_t pos) const {
    Impl& m = *impl_;
    const std::vector<domain*>& v = m.domv;
    constexpr std::size_t k = Impl::kWalkAhead;
    if (pos + 2 * k < v.size()) prefetch(v[pos + 2 * k]);
    for (const local*& at : m.walkahead) {
        if (at == nullptr) continue;
        at = at->nxt;
        if (at != nullptr) prefetch(at);
    }
    const local* first = pos + k < v.size() && m.dnames[pos + k].table == 0 ? v[pos + k]->loc : nullptr;
    if (first != nullptr) prefetch(first);
    m.walkahead[pos % k] = first;
}

void DomainList::addentry(std::string_view dname, std::string_view uname, int boline, TextOut* trace) {
    Impl& m = *impl_;
    flush();
    if (m.head == nullptr) {
        m.head = m.newdomain(dname, uname, nullptr);
        if (trace != nullptr) *trace << "First Domain: " << dname << " \tFirst User: " << uname << '\n';
        return;
    }
    m.indexed(dname, uname, boline, trace);
}

#endif  // DROMBIX_PLAIN_RULES

}  // namespace drombix
