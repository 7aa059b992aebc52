#include "extract/domindex.h"

#include <algorithm>
#include <cstring>

namespace drombix {

namespace {

// Length of the grams the index is keyed by. Five characters tell the
// synthetic and real names apart well: the rarest 5-gram of a new name is
// held by a handful of stored names at most, while 3- and 4-grams of digits
// are shared by thousands.
constexpr std::size_t kGram = 5;

// Lists shorter than this are walked: a handful of comparisons costs less
// than the index's upkeep, and most domains hold only a few names.
constexpr std::size_t kIndexAt = 24;

// Short names asked for per list that get a chain of their own; past this,
// a short name is answered by walking the list.
constexpr std::size_t kMaxAsked = 64;

constexpr std::size_t kPad = 8;

// The bytes of a gram (or of a shorter name) as one number: exact, since
// names hold no NUL, and a shorter name ends in a zero byte, so it never
// equals a full gram.
std::uint64_t pack(const char* p, std::size_t n) {
    std::uint64_t g = 0;
    std::memcpy(&g, p, n);
    return g;
}

std::uint64_t hashof(std::uint32_t owner, std::uint64_t gram) {
    std::uint64_t h = gram * 0x9E3779B97F4A7C15ULL ^ (static_cast<std::uint64_t>(owner) + 1) * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 29;
    return h;
}

bool holds(std::string_view name, std::uint64_t gram) {
    char g[kGram];
    std::memcpy(g, &gram, kGram);
    return name.find(std::string_view(g, kGram)) != std::string_view::npos;
}

// The name with zero bytes after it, so that every gram can be loaded whole.
struct Padded {
    char b[256 + kPad] = {};
    explicit Padded(std::string_view s) { std::memcpy(b, s.data(), std::min(s.size(), sizeof b - kPad)); }
};

}  // namespace

int namematch(MatchRule rule, std::string_view stored, std::string_view newnm, int boline) {
    constexpr auto npos = std::string_view::npos;
    switch (rule) {
        case MatchRule::domain: {
            const auto at = stored.find(newnm);
            if (at == 0) return 1;
            if (at != npos) return stored[at - 1] == '.' ? 0 : 1;
            return newnm.find(stored) != npos ? 1 : 0;
        }
        case MatchRule::email:
            if (newnm.find(stored) != npos) return 1;
            return boline == 0 && stored.find(newnm) != npos ? 1 : 0;
        case MatchRule::page:
            if (stored == newnm) return 1;
            return stored.size() > newnm.size() && stored[newnm.size()] != '/' && stored.find(newnm) != npos ? 1 : 0;
    }
    return 0;
}

NameIndex::NameIndex(MatchRule rule) : rule_(rule), table_(1024), nodes_(1) {}

std::uint32_t NameIndex::addowner() {
    owners_.emplace_back();
    return static_cast<std::uint32_t>(owners_.size() - 1);
}

// ------------------------------------------------------------ hash table

NameIndex::Entry* NameIndex::lookup(std::uint32_t owner, std::uint64_t gram) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = hashof(owner, gram) & mask;; i = (i + 1) & mask) {
        Entry& e = table_[i];
        if (!e.used) return nullptr;
        if (e.gram == gram && e.owner == owner) return &e;
    }
}

NameIndex::Entry& NameIndex::entry(std::uint32_t owner, std::uint64_t gram) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = hashof(owner, gram) & mask;; i = (i + 1) & mask) {
        Entry& e = table_[i];
        if (!e.used) {
            e.used = true;
            e.gram = gram;
            e.owner = owner;
            ++used_;
            return e;
        }
        if (e.gram == gram && e.owner == owner) return e;
    }
}

// Makes room for `extra` new entries, so that references into the table
// stay valid while they are added.
void NameIndex::reserve(std::size_t extra) {
    const auto full = [&](std::size_t size) { return (used_ + extra) * 10 >= size * 7; };
    if (!full(table_.size())) return;
    std::size_t size = table_.size() * 2;
    while (full(size)) size *= 2;
    std::vector<Entry> old(size);
    old.swap(table_);
    const std::size_t mask = size - 1;
    for (const Entry& e : old) {
        if (!e.used) continue;
        std::size_t i = hashof(e.owner, e.gram) & mask;
        while (table_[i].used) i = (i + 1) & mask;
        table_[i] = e;
    }
}

// ------------------------------------------------------------ chains

void NameIndex::push(Chain& c, std::uint32_t pos) {
    const auto n = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{pos, 0});
    if (c.tail == 0) {
        c.head = n;
    } else {
        nodes_[c.tail].next = n;
    }
    c.tail = n;
    ++c.count;
}

// A renamed record joins chains it was not in at its place in list order.
void NameIndex::insertsorted(Chain& c, std::uint32_t pos) {
    if (c.tail == 0 || nodes_[c.tail].pos < pos) {
        push(c, pos);
        return;
    }
    std::uint32_t before = 0;
    std::uint32_t at = c.head;
    while (nodes_[at].pos < pos) {
        before = at;
        at = nodes_[at].next;
    }
    if (nodes_[at].pos == pos) return;
    const auto n = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{pos, at});
    if (before == 0) {
        c.head = n;
    } else {
        nodes_[before].next = n;
    }
    ++c.count;
}

std::size_t NameIndex::scan(const Chain& c, const Owner& o, std::string_view q, int boline, std::size_t best) const {
    for (std::uint32_t at = c.head; at != 0; at = nodes_[at].next) {
        const std::size_t pos = nodes_[at].pos;
        if (pos >= best) return best;
        if (namematch(rule_, *o.names[pos], q, boline) != 0) return pos;
    }
    return best;
}

// ------------------------------------------------------------ upkeep

bool NameIndex::askedmember(std::string_view name, std::string_view t) const {
    if (rule_ == MatchRule::page) return namematch(rule_, name, t, 0) != 0;
    return name.find(t) != std::string_view::npos;
}

void NameIndex::index(std::uint32_t owner, std::uint32_t pos) {
    const std::string_view s = *owners_[owner].names[pos];
    if (s.size() < kGram) {
        Owner& o = owners_[owner];
        if (rule_ != MatchRule::page) o.shortnames.push_back(pos);
        o.anchor[pos] = 0;
        return;
    }
    const std::size_t n = s.size() - kGram + 1;
    reserve(n);
    const Padded p(s);
    Entry* anchor = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = entry(owner, pack(p.b + i, kGram));
        if (e.holders.tail == 0 || nodes_[e.holders.tail].pos != pos) push(e.holders, pos);
        if (anchor == nullptr || e.anchored.count < anchor->anchored.count ||
            (e.anchored.count == anchor->anchored.count && e.holders.count < anchor->holders.count)) {
            anchor = &e;
        }
    }
    // A name is anchored at the gram with the fewest anchored names so far,
    // which keeps every anchored chain short.
    if (rule_ != MatchRule::page) {
        push(anchor->anchored, pos);
        owners_[owner].anchor[pos] = anchor->gram;
    }
}

void NameIndex::build(std::uint32_t owner) {
    owners_[owner].indexed = true;
    const auto n = static_cast<std::uint32_t>(owners_[owner].names.size());
    for (std::uint32_t pos = 0; pos < n; ++pos) index(owner, pos);
}

void NameIndex::append(std::uint32_t owner, const std::string* name) {
    Owner& o = owners_[owner];
    o.names.push_back(name);
    o.anchor.push_back(0);
    const auto pos = static_cast<std::uint32_t>(o.names.size() - 1);
    if (!o.indexed) {
        if (o.names.size() >= kIndexAt) build(owner);
        return;
    }
    index(owner, pos);
    for (const std::string& t : owners_[owner].asked) {
        if (askedmember(*name, t)) push(lookup(owner, pack(t.data(), t.size()))->holders, pos);
    }
}

void NameIndex::renamed(std::uint32_t owner, std::size_t at, std::string_view oldname) {
    if (!owners_[owner].indexed) return;
    const auto pos = static_cast<std::uint32_t>(at);
    const std::string_view s = *owners_[owner].names[pos];
    // Chains of grams the old name lacked (a domain takes a longer form; a
    // shorter user name has no gram its old form lacked). Chains of grams
    // the new name lacks keep the record; every hit is checked anyway.
    if (s.size() >= kGram) {
        const std::size_t n = s.size() - kGram + 1;
        reserve(n);
        const Padded p(s);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t g = pack(p.b + i, kGram);
            if (holds(oldname, g)) continue;
            insertsorted(entry(owner, g).holders, pos);
        }
    }
    Owner& o = owners_[owner];
    if (rule_ != MatchRule::page) {
        if (s.size() < kGram) {
            const auto it = std::lower_bound(o.shortnames.begin(), o.shortnames.end(), pos);
            if (it == o.shortnames.end() || *it != pos) o.shortnames.insert(it, pos);
            o.anchor[pos] = 0;
        } else if (o.anchor[pos] == 0 || !holds(s, o.anchor[pos])) {
            const Padded p(s);
            Entry* anchor = nullptr;
            for (std::size_t i = 0; i + kGram <= s.size(); ++i) {
                Entry* e = lookup(owner, pack(p.b + i, kGram));
                if (anchor == nullptr || e->anchored.count < anchor->anchored.count) anchor = e;
            }
            insertsorted(anchor->anchored, pos);
            o.anchor[pos] = anchor->gram;
        }
    }
    for (const std::string& t : o.asked) {
        if (askedmember(s, t) && !askedmember(oldname, t)) {
            insertsorted(lookup(owner, pack(t.data(), t.size()))->holders, pos);
        }
    }
}

// ------------------------------------------------------------ lookup

std::size_t NameIndex::findshort(Owner& o, std::uint32_t owner, std::string_view q, int boline) {
    std::size_t best = npos;
    if (rule_ != MatchRule::page) {
        // A stored name inside a short name is short itself.
        for (const std::uint32_t pos : o.shortnames) {
            if (namematch(rule_, *o.names[pos], q, boline) != 0) {
                best = pos;
                break;
            }
        }
    }
    if (rule_ == MatchRule::email && boline != 0) return best;

    const std::uint64_t key = pack(q.data(), q.size());
    Entry* e = lookup(owner, key);
    if (e == nullptr && o.asked.size() < kMaxAsked) {
        reserve(1);
        o.asked.emplace_back(q);
        e = &entry(owner, key);
        for (std::uint32_t pos = 0; pos < o.names.size(); ++pos) {
            if (askedmember(*o.names[pos], q)) push(e->holders, pos);
        }
    }
    if (e != nullptr) return scan(e->holders, o, q, boline, best);
    for (std::size_t pos = 0; pos < o.names.size() && pos < best; ++pos) {
        if (namematch(rule_, *o.names[pos], q, boline) != 0) return pos;
    }
    return best;
}

std::size_t NameIndex::find(std::uint32_t owner, std::string_view q, int boline) {
    Owner& o = owners_[owner];
    if (!o.indexed) {
        for (std::size_t pos = 0; pos < o.names.size(); ++pos) {
            if (namematch(rule_, *o.names[pos], q, boline) != 0) return pos;
        }
        return npos;
    }
    if (q.size() < kGram) return findshort(o, owner, q, boline);

    // A stored name inside the new one is either short or anchored at one of
    // the new name's grams; a stored name holding the new one is in the chain
    // of every gram of the new name, so the shortest chain will do.
    const bool inner = rule_ != MatchRule::page;
    const bool outer = rule_ != MatchRule::email || boline == 0;
    std::size_t best = npos;
    if (inner) {
        for (const std::uint32_t pos : o.shortnames) {
            if (namematch(rule_, *o.names[pos], q, boline) != 0) {
                best = pos;
                break;
            }
        }
    }
    const Padded p(q);
    const Entry* rarest = nullptr;
    bool everygram = true;
    for (std::size_t i = 0; i + kGram <= q.size(); ++i) {
        const Entry* e = lookup(owner, pack(p.b + i, kGram));
        if (e == nullptr) {
            everygram = false;
            continue;
        }
        if (inner) best = scan(e->anchored, o, q, boline, best);
        if (rarest == nullptr || e->holders.count < rarest->holders.count) rarest = e;
    }
    if (outer && everygram && rarest != nullptr) best = scan(rarest->holders, o, q, boline, best);
    return best;
}

}  // namespace drombix
