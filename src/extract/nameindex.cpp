#include "extract/nameindex.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machinery/segmented.h"
#include "platform/zeroed.h"

#include "machinery/prefetch.h"

namespace drombix {

namespace {

// Length of the grams that find the stored names holding a new one. Five
// characters tell names apart well: the rarest 5-gram of a new name is held
// by a handful of stored names at most, while 3- and 4-grams of digits are
// shared by thousands.
constexpr std::size_t kGram = 5;

// Lists shorter than this are walked: a few comparisons on names packed side
// by side cost less than the index's upkeep, and most domains hold only a
// few names.
constexpr std::size_t kIndexAt = 16;

// Slots of the table of grams up to which it is taken to stay in the
// processor's cache (8 bytes a slot: 128 KiB), and the same for a list's
// own filter and table of fingerprints: the searches and the upkeep ask
// the memory for what they read next only past these sizes.
constexpr std::size_t kNearSlots = std::size_t{1} << 14;
constexpr std::size_t kNearBytes = std::size_t{32} << 10;

// Short names asked for per list that get a chain of their own; past this,
// a short name is answered by walking the list.
constexpr std::size_t kMaxAsked = 256;

// A gram's chain takes no more positions past this many: such a chain is
// never the rarest one worth scanning (a rarer gram of the same name has a
// complete chain, or the list is walked), and on the corpus of 1 000 000
// distinct names one position in ten went to grams held by more than 1024
// names.
constexpr std::uint32_t kChainCap = 1024;

// Keys: 22 bits of owner, 40 bits of value (a whole gram or a short name).
// Lists past the 22 bits are walked.
constexpr std::uint32_t kMaxOwners = 1u << 22;
constexpr std::uint64_t kValueMask = (std::uint64_t{1} << 40) - 1;

std::uint64_t makekey(std::uint32_t owner, std::uint64_t value) {
    return std::uint64_t{1} << 62 | static_cast<std::uint64_t>(owner) << 40 | (value & kValueMask);
}

// The bytes of a gram or a short name as one number: exact, since names
// hold no NUL.
std::uint64_t pack(const char* p, std::size_t n) {
    std::uint64_t g = 0;
    for (std::size_t i = 0; i < n; ++i) g |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return g;
}

// Appends a name to the packed names of a short list.
void packname(std::string& packed, std::string_view s) {
    if (s.size() < 255) {
        packed.push_back(static_cast<char>(s.size()));
    } else {
        const auto big = static_cast<std::uint32_t>(s.size());
        packed.push_back(static_cast<char>(255));
        packed.append(reinterpret_cast<const char*>(&big), sizeof big);
    }
    packed.append(s);
}

// The length of the packed name at `p`, which is moved past the length.
std::size_t unpack(const char*& p) {
    std::size_t n = static_cast<unsigned char>(*p++);
    if (n == 255) {
        std::uint32_t big = 0;
        std::memcpy(&big, p, sizeof big);
        p += sizeof big;
        n = big;
    }
    return n;
}

bool holds(std::string_view name, std::string_view gram) { return name.find(gram) != std::string_view::npos; }

// Polynomial fingerprints of every substring of a name, from prefix sums.
constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ULL;
// Longer new names (the passes never find any: a line holds 127
// characters) are answered by walking the list.
constexpr std::size_t kMaxName = 256;

struct Powers {
    std::uint64_t p[kMaxName + 1];
    Powers() {
        p[0] = 1;
        for (std::size_t i = 1; i <= kMaxName; ++i) p[i] = p[i - 1] * kBase;
    }
};
const Powers kPowers;

struct Prefix {
    std::uint64_t h[kMaxName + 1];
    std::size_t n;
    explicit Prefix(std::string_view s) : n(std::min(s.size(), kMaxName)) {
        h[0] = 0;
        for (std::size_t i = 0; i < n; ++i) h[i + 1] = h[i] * kBase + static_cast<unsigned char>(s[i]);
    }
    std::uint64_t of(std::size_t i, std::size_t j) const { return h[j] - h[i] * kPowers.p[j - i]; }
};

std::uint64_t fingerprint(std::string_view s) {
    std::uint64_t h = 0;
    for (const char c : s) h = h * kBase + static_cast<unsigned char>(c);
    return h;
}

// What a list keeps of a fingerprint: 32 bits of it, after a multiply
// that carries every bit into the high half (the high half alone hardly
// depends on the last byte: "ab" and "ac" would share it). Every name it
// points to is compared anyway, and four bytes a name less (8 MiB on the
// corpus of 1 000 000 distinct names) cost a needless comparison about
// once in four billion probes.
inline std::uint32_t kept(std::uint64_t fp) { return static_cast<std::uint32_t>((fp * 0x9E3779B97F4A7C15ULL) >> 32); }

// The first slot of a kept fingerprint in a list's table of positions
// (`mask`: its size - 1): the kept value is spread already, and one
// multiply more parts it from the Bloom filter's bits.
inline std::size_t fpslot(std::uint32_t fp, std::size_t mask) {
    return static_cast<std::size_t>((fp * 0xD6E8FEB86659FD93ULL) >> 32) & mask;
}

// A Bloom filter word with three bits per name, four to eight names to a
// word (8 to 16 bits a name): it answers "maybe" for one absent name in
// two hundred to one in thirty, and the filter of a list of 500 000 names
// (512 KiB to 1 MiB) stays in the cache. The inner search's probes miss
// the cache less than at twice the size, which pays for the extra lookups
// by fingerprint that the false answers cost.
// One multiply spreads a fingerprint well enough for the filter: the inner
// search asks it for every substring of every new name.
inline std::uint64_t bloomhash(std::uint32_t fp) { return fp * 0x9E3779B97F4A7C15ULL; }

inline std::uint64_t bloombits(std::uint64_t h) {
    return std::uint64_t{1} << (h >> 58) | std::uint64_t{1} << ((h >> 52) & 63) | std::uint64_t{1} << ((h >> 26) & 63);
}

inline std::size_t bloomword(std::uint64_t h, std::size_t words) { return static_cast<std::size_t>(h >> 32) & (words - 1); }

inline bool bloomhas(const std::vector<std::uint64_t>& bloom, std::uint32_t fp) {
    const std::uint64_t h = bloomhash(fp);
    const std::uint64_t bits = bloombits(h);
    return (bloom[bloomword(h, bloom.size())] & bits) == bits;
}

// A stored name of kEnd bytes or more lies inside a new one only where the
// new name has that name's first kEnd bytes and, further on, its last: the
// inner search asks for a substring only between such places. The ends of
// a list's names are kept in two sets of bits (one bit a name each, by a
// 16-bit hash of the kEnd bytes), so that most of the substrings of a new
// name are never hashed nor looked up: a name of 12 characters has 78
// substrings of 1 to 12 bytes, and few of its 10 places begin a stored name.
constexpr std::size_t kEnd = 3;

// The kEnd bytes at p as one number, and its key.
inline std::uint32_t endword(const char* p) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16;
}
inline std::uint32_t endkeyof(std::uint32_t word) { return (word * 0x9E3779B1u) >> 16; }
inline std::uint32_t endkey(const char* p) { return endkeyof(endword(p)); }

// The two keys of a stored name, its first bytes' in the high half; a name
// shorter than kEnd has none that counts (the search asks for every
// substring of its length), and gets 0.
inline std::uint32_t endkeys(std::string_view s) {
    if (s.size() < kEnd) return 0;
    return endkey(s.data()) << 16 | endkey(s.data() + s.size() - kEnd);
}

// The most words a side of the sets takes: every key its own bit.
constexpr std::size_t kMaxEndHalf = (std::size_t{1} << 16) / 64;

// One side of the sets, `half` words, by the low bits of a key.
inline void endmark(std::uint64_t* side, std::size_t half, std::uint32_t k) {
    const std::size_t b = k & (half * 64 - 1);
    side[b / 64] |= std::uint64_t{1} << (b % 64);
}
inline bool endhas(const std::uint64_t* side, std::size_t half, std::uint32_t k) {
    const std::size_t b = k & (half * 64 - 1);
    return (side[b / 64] >> (b % 64) & 1) != 0;
}

}  // namespace

// The index's state: everything the header need not show.
struct NameIndex::Impl {
    Impl(MatchRule rule, const NameSource& names, unsigned keybits);

    std::uint32_t addowner();
    std::size_t find(std::uint32_t owner, std::string_view newnm, int boline);
    void append(std::uint32_t owner, std::string_view s);
    void renamed(std::uint32_t owner, std::size_t pos, std::string_view oldname);

    // Positions of records, in the order they were added: two in the entry
    // itself, the rest in blocks of seven.
    // 20 bytes: the corpus of 1 000 000 distinct names makes 900 000 chains.
    struct Chain {
        Chain() : count(0), sorted(1), full(0) {}
        std::uint32_t count : 30;
        std::uint32_t sorted : 1;  ///< positions ascend, so a scan may stop early
        std::uint32_t full : 1;    ///< a gram's chain that reached kChainCap and took no more
        std::uint32_t first[2] = {0, 0};
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
    };
    static_assert(sizeof(Chain) == 20, "a chain in 20 bytes");
    static constexpr std::uint32_t kCountMask = (1u << 30) - 1;
    struct Block {
        std::uint32_t next = 0;
        std::uint32_t pos[7] = {};
    };
    // One hash table for the grams of every list: an entry holds the
    // records holding a gram of one list. Most grams of a list are held by
    // one record alone (four in five on the corpus of 1 000 000 distinct
    // names), so an entry holds one position itself and a chain only from
    // the second. The key is a 32-bit hash of the list and the gram, not
    // the gram itself: 8 bytes an entry keep the table small, which the
    // system must zero as it grows. Two grams whose keys agree share one
    // entry, whose chain then holds the records of both: every record a
    // chain gives is compared with the name asked for, so a chain that
    // holds more than its gram's records costs comparisons, never answers.
    struct Entry {
        std::uint32_t key = 0;  ///< 0 for a free slot
        std::uint32_t ref = 0;  ///< 0: no position; kOne | the only position; else the chain's number
    };
    static constexpr std::uint32_t kOne = 1u << 31;
    // What an indexed list needs beside its names, apart from the short
    // lists that are walked: most lists of a run stay short (a domain holds
    // a few names), and on the corpus of 1 000 000 distinct names each of
    // the 120 000 lists kept all of this inline, 260 bytes a list.
    struct Indexed {
        std::vector<std::uint8_t> lens;    // length of each stored name (capped at 255)
        std::vector<std::uint32_t> fps;    // fingerprint of each stored name, as kept
        std::vector<std::uint32_t> byfp;   // positions + 1 by fingerprint (open addressing; 0 free)
        std::size_t byfpused = 0;
        std::vector<std::uint64_t> bloom;  // fingerprints of the stored names (old forms until rebuilt)
        std::vector<std::uint32_t> ends;   // endkeys of each stored name, until the sets stop growing
        // The first bytes of the stored names (words 0 .. half - 1), then
        // their last bytes: old forms too until rebuilt.
        std::vector<std::uint64_t> endset;
        std::uint64_t lenmask[4] = {0, 0, 0, 0};  // lengths of every stored name, old forms included
        std::size_t maxlen = 0;                   // the longest of them
        // Short names asked for, each with the complete chain of the
        // records that hold (or, for pages, match) it, found by its bytes.
        std::vector<std::string> asked;
        std::vector<std::uint64_t> askedkeys;
        std::vector<Entry> askedchains;
    };
    struct Owner {
        std::uint32_t count = 0;  // records in the list; their names are the source's
        std::uint32_t id = 0;     // the list's number
        // While the list is short: its names side by side, each after its
        // length (one byte, or 255 and four more), so a walk reads a few
        // cache lines rather than one per name.
        std::string packed;
        std::unique_ptr<Indexed> x;  // once indexed
    };

    std::size_t walkpacked(const Owner& o, std::string_view q, int boline) const;
    std::size_t walk(const Owner& o, std::string_view q, int boline, std::size_t best, std::size_t minlen) const;
    std::size_t inner(const Owner& o, std::string_view q, int boline, std::size_t best);
    std::size_t fpscans(const Owner& o, std::string_view q, int boline, std::size_t best);
    std::size_t outer(Owner& o, std::uint32_t owner, std::string_view q, int boline, std::size_t best);
    std::size_t scan(const Chain& c, const Owner& o, std::string_view q, int boline, std::size_t best,
                     std::size_t minlen) const;
    std::size_t scan(const Entry& e, const Owner& o, std::string_view q, int boline, std::size_t best,
                     std::size_t minlen) const;
    bool askedmember(std::string_view name, std::string_view t) const;
    void repack(Owner& o, std::size_t at);
    void build(std::uint32_t owner);
    void index(std::uint32_t owner, std::uint32_t pos, std::string_view s);
    void addname(Owner& o, std::uint32_t pos, std::string_view s, std::uint32_t fp);
    void bloomadd(Owner& o, std::uint32_t fp);
    void endadd(Owner& o, std::uint32_t pos, std::uint32_t keys);
    void fpadd(Owner& o, std::uint32_t pos);
    std::size_t fpscan(const Owner& o, std::uint32_t fp, std::string_view q, int boline, std::size_t best) const;
    std::uint32_t hashkey(std::uint64_t key) const;
    std::size_t gramkeys(std::uint32_t owner, std::string_view s, std::uint32_t* keys) const;
    std::size_t slot(std::uint32_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    Entry& entry(std::uint32_t key);
    const Entry* lookup(std::uint32_t key) const;
    void reserve(std::size_t extra);
    void push(Chain& c, std::uint32_t pos, bool capped);
    void push(Entry& e, std::uint32_t pos, bool capped);
    // How many positions the entry holds; full chains count as many as
    // there can be.
    std::uint32_t count(const Entry& e) const {
        if (e.ref == 0) return 0;
        if ((e.ref & kOne) != 0) return 1;
        const Chain& c = chainv_[e.ref];
        return c.full != 0 ? ~std::uint32_t{0} : c.count;
    }

    std::string_view name(std::uint32_t owner, std::size_t pos) const { return names_.name(owner, pos); }

    MatchRule rule_;
    const NameSource& names_;
    std::uint32_t keymask_;
    // Chunks small enough that the many short lists of a run cost little.
    Segmented<Owner, 6> owners_;
    ZeroedArray<Entry> table_;
    int shift_ = 64 - 10;  // 64 - log2 of the table's slots
    std::size_t used_ = 0;
    std::size_t firstgrowth_ = 0;  // slots of the table after its first growth, when known
    // Chains of entries with two positions or more, from 1, and their
    // blocks. Chunks of 256: each index makes its first chunk of both at
    // once (element 0 stands for none), and the four indexes of a run with
    // both lists make theirs before the first buffer: small chunks keep
    // those fresh pages few, and the many chunks of a large list cost
    // nothing on lookup.
    Segmented<Chain, 8> chainv_;
    Segmented<Block, 8> blocks_;
    std::vector<std::uint32_t> keys_;  // scratch: the gram keys of one name
    std::vector<Entry*> entries_;      // scratch: their entries
    std::vector<const Entry*> found_;  // scratch: the chains of the grams of a name asked for
    std::vector<std::uint32_t> probes_;  // scratch: the fingerprints the inner search asks for
    // The name last asked for in an indexed list: a new name is appended
    // right after it is not found, and the search has made its gram keys
    // (left in keys_) and its fingerprint by then. A name of kMaxName bytes
    // or more is answered by a walk before it would be kept, so the name
    // fits in place (a string assigned on every search cost more).
    struct Asked {
        char bytes[kMaxName] = {};
        std::size_t size = 0;
        std::string_view name() const { return {bytes, size}; }
        std::uint32_t owner = 0;
        bool keys = false;  // keys_ holds its gram keys
        bool fp = false;    // fpval is its fingerprint, as kept
        std::uint32_t fpval = 0;
    };
    Asked last_;
};

NameIndex::Impl::Impl(MatchRule rule, const NameSource& names, unsigned keybits)
    : rule_(rule),
      names_(names),
      keymask_(keybits >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << keybits) - 1),
      table_(1024) {
    blocks_.emplace_back();
    chainv_.emplace_back();
}

std::uint32_t NameIndex::Impl::addowner() {
    Owner& o = owners_.emplace_back();
    o.id = static_cast<std::uint32_t>(owners_.size() - 1);
    return o.id;
}

// ------------------------------------------------------------ hash table

// One multiply, its high half: every bit of the key reaches it, and two
// grams whose keys agree only cost comparisons. The index makes a key for
// every gram of every name it adds or asks for.
std::uint32_t NameIndex::Impl::hashkey(std::uint64_t key) const {
    const auto k = static_cast<std::uint32_t>((key * 0xD6E8FEB86659FD93ULL) >> 32) & keymask_;
    return k == 0 ? 1 : k;
}

// The gram keys of every position of a name, each gram from the one before
// it by one shift: the outer search and the upkeep make them for every name.
std::size_t NameIndex::Impl::gramkeys(std::uint32_t owner, std::string_view s, std::uint32_t* keys) const {
    if (s.size() < kGram) return 0;
    const std::size_t n = s.size() - kGram + 1;
    std::uint64_t g = pack(s.data(), kGram);
    for (std::size_t i = 0;; ++i) {
        keys[i] = hashkey(makekey(owner, g));
        if (i + 1 == n) return n;
        g = g >> 8 | static_cast<std::uint64_t>(static_cast<unsigned char>(s[i + kGram])) << (8 * (kGram - 1));
    }
}

const NameIndex::Impl::Entry* NameIndex::Impl::lookup(std::uint32_t key) const {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = slot(key);; i = (i + 1) & mask) {
        const Entry& e = table_[i];
        if (e.key == key) return &e;
        if (e.key == 0) return nullptr;
    }
}

NameIndex::Impl::Entry& NameIndex::Impl::entry(std::uint32_t key) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = slot(key);; i = (i + 1) & mask) {
        Entry& e = table_[i];
        if (e.key == key) return e;
        if (e.key == 0) {
            e.key = key;
            ++used_;
            return e;
        }
    }
}

// Makes room for `extra` new entries, so that references into the table
// stay valid while they are added.
void NameIndex::Impl::reserve(std::size_t extra) {
    const auto full = [&](std::size_t size) { return (used_ + extra) * 4 >= size * 3; };
    if (!full(table_.size())) return;
    std::size_t size = std::max(table_.size() * 2, firstgrowth_);
    while (full(size)) size *= 2;
    ZeroedArray<Entry> old(size, Pages::now);
    old.swap(table_);
    int bits = 0;
    while ((std::size_t{1} << bits) < size) ++bits;
    shift_ = 64 - bits;
    const std::size_t mask = size - 1;
    for (const Entry& e : old) {
        if (e.key == 0) continue;
        std::size_t i = slot(e.key);
        while (table_[i].key != 0) i = (i + 1) & mask;
        table_[i] = e;
    }
}

// ------------------------------------------------------------ chains

void NameIndex::Impl::push(Chain& c, std::uint32_t pos, bool capped) {
    if (c.full != 0) return;
    const std::uint32_t n = c.count;
    if (n > 0) {
        const std::uint32_t last = n <= 2 ? c.first[n - 1] : blocks_[c.tail].pos[(n - 3) % 7];
        if (last == pos) return;  // a gram twice in one name
        if (last > pos) c.sorted = 0;
    }
    if (capped && n >= kChainCap) {
        c.full = 1;
        return;
    }
    c.count = (n + 1) & kCountMask;
    if (n < 2) {
        c.first[n] = pos;
        return;
    }
    const std::uint32_t at = (n - 2) % 7;
    if (at == 0) {
        const auto b = static_cast<std::uint32_t>(blocks_.size());
        blocks_.emplace_back();
        if (c.tail == 0) {
            c.head = b;
        } else {
            blocks_[c.tail].next = b;
        }
        c.tail = b;
    }
    blocks_[c.tail].pos[at] = pos;
}

// `capped`: the chain may stop taking positions at kChainCap (a gram's
// chain, never chosen once full; a short name's chain must stay complete).
void NameIndex::Impl::push(Entry& e, std::uint32_t pos, bool capped) {
    if (e.ref == 0) {
        e.ref = kOne | pos;
        return;
    }
    if ((e.ref & kOne) != 0) {
        const std::uint32_t only = e.ref & ~kOne;
        if (only == pos) return;  // a gram twice in one name
        Chain c;
        push(c, only, false);
        push(c, pos, false);
        chainv_.push_back(c);
        e.ref = static_cast<std::uint32_t>(chainv_.size() - 1);
        return;
    }
    push(chainv_[e.ref], pos, capped);
}

std::size_t NameIndex::Impl::scan(const Entry& e, const Owner& o, std::string_view q, int boline, std::size_t best,
                            std::size_t minlen) const {
    if (e.ref == 0) return best;
    if ((e.ref & kOne) == 0) return scan(chainv_[e.ref], o, q, boline, best, minlen);
    const std::size_t pos = e.ref & ~kOne;
    if (pos >= best || pos >= o.count || o.x->lens[pos] < minlen) return best;
    return namematch(rule_, name(o.id, pos), q, boline) != 0 ? pos : best;
}

// The first matching record of a chain, if it comes before `best`; records
// whose name is shorter than `minlen` cannot match and are not looked at.
// A chain shared with another list may hold positions past this one's end.
std::size_t NameIndex::Impl::scan(const Chain& c, const Owner& o, std::string_view q, int boline, std::size_t best,
                            std::size_t minlen) const {
    std::uint32_t block = c.head;
    const std::uint32_t n = c.count;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t pos;
        if (k < 2) {
            pos = c.first[k];
        } else {
            const std::uint32_t at = (k - 2) % 7;
            if (at == 0 && k > 2) block = blocks_[block].next;
            pos = blocks_[block].pos[at];
        }
        if (pos >= best || pos >= o.count) {
            if (c.sorted != 0) return best;
            continue;
        }
        if (o.x->lens[pos] < minlen) continue;
        if (namematch(rule_, name(o.id, pos), q, boline) != 0) {
            best = pos;
            if (c.sorted != 0) return best;
        }
    }
    return best;
}

// ------------------------------------------------------------ upkeep

bool NameIndex::Impl::askedmember(std::string_view name, std::string_view t) const {
    if (rule_ == MatchRule::page) return namematch(rule_, name, t, 0) != 0;
    return name.find(t) != std::string_view::npos;
}

// The packed names again, the one at `at` in its new form: the others are
// read from the packed copy, not from the source, which would have to walk
// the list to find each.
void NameIndex::Impl::repack(Owner& o, std::size_t at) {
    std::string out;
    const char* p = o.packed.data();
    for (std::size_t pos = 0; pos < o.count; ++pos) {
        const std::size_t n = unpack(p);
        packname(out, pos == at ? name(o.id, pos) : std::string_view(p, n));
        p += n;
    }
    o.packed.swap(out);
}

void NameIndex::Impl::bloomadd(Owner& o, std::uint32_t fp) {
    if (o.x->bloom.size() * 8 < o.x->fps.size()) {
        // Rebuilt from the present names, at twice the size, when full.
        std::size_t words = o.x->bloom.size() * 2;
        while (words * 4 < o.x->fps.size()) words *= 2;
        o.x->bloom.assign(words, 0);
        for (const std::uint32_t f : o.x->fps) {
            const std::uint64_t h = bloomhash(f);
            o.x->bloom[bloomword(h, words)] |= bloombits(h);
        }
    }
    const std::uint64_t h = bloomhash(fp);
    o.x->bloom[bloomword(h, o.x->bloom.size())] |= bloombits(h);
}

// Sized as the filter is, 16 to 32 bits a name on each side, up to 64 Ki
// bits a side; from there a list's sets only take more bits, and its names'
// keys, kept only to make the sets again at twice the size, are let go.
void NameIndex::Impl::endadd(Owner& o, std::uint32_t pos, std::uint32_t keys) {
    Indexed& x = *o.x;
    std::size_t half = x.endset.size() / 2;
    if (half < kMaxEndHalf) {
        x.ends[pos] = keys;
        if (half == 0 || half * 4 < x.ends.size()) {
            half = std::max<std::size_t>(8, half);
            while (half * 2 < x.ends.size() && half < kMaxEndHalf) half *= 2;
            x.endset.assign(2 * half, 0);
            for (const std::uint32_t k : x.ends) {
                endmark(x.endset.data(), half, k >> 16);
                endmark(x.endset.data() + half, half, k & 0xFFFF);
            }
            if (half == kMaxEndHalf) std::vector<std::uint32_t>().swap(x.ends);
            return;
        }
    }
    endmark(x.endset.data(), half, keys >> 16);
    endmark(x.endset.data() + half, half, keys & 0xFFFF);
}

void NameIndex::Impl::addname(Owner& o, std::uint32_t pos, std::string_view s, std::uint32_t fp) {
    o.x->fps[pos] = fp;
    endadd(o, pos, endkeys(s));
    o.x->lens[pos] = static_cast<std::uint8_t>(std::min<std::size_t>(s.size(), 255));
    const std::size_t len = std::min<std::size_t>(s.size(), 255);
    o.x->lenmask[len / 64] |= std::uint64_t{1} << (len % 64);
    o.x->maxlen = std::max(o.x->maxlen, len);
    bloomadd(o, fp);
    fpadd(o, pos);
}

// A table of positions by fingerprint per list, four bytes a slot: a name
// found is looked up there without touching the large shared table. A
// position whose name changed stays in its old slot, where its present
// fingerprint no longer matches.
void NameIndex::Impl::fpadd(Owner& o, std::uint32_t pos) {
    Indexed& x = *o.x;
    const auto place = [](std::uint32_t* slots, std::size_t mask, std::uint32_t fp, std::uint32_t at) {
        std::size_t i = fpslot(fp, mask);
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = at + 1;
    };
    if ((x.byfpused + 1) * 4 > x.byfp.size() * 3) {
        std::size_t size = std::max<std::size_t>(64, x.byfp.size());
        while (x.fps.size() * 2 > size) size *= 2;
        x.byfp.assign(size, 0);
        x.byfpused = 0;
        const std::size_t mask = size - 1;
        const auto n = static_cast<std::uint32_t>(x.fps.size());
        for (std::uint32_t p = 0; p < n; ++p) {
            if (p == pos) continue;
            place(x.byfp.data(), mask, x.fps[p], p);
            ++x.byfpused;
        }
    }
    place(x.byfp.data(), x.byfp.size() - 1, x.fps[pos], pos);
    ++x.byfpused;
}

std::size_t NameIndex::Impl::fpscan(const Owner& o, std::uint32_t fp, std::string_view q, int boline, std::size_t best) const {
    const std::size_t mask = o.x->byfp.size() - 1;
    for (std::size_t i = fpslot(fp, mask); o.x->byfp[i] != 0; i = (i + 1) & mask) {
        const std::size_t pos = o.x->byfp[i] - 1;
        if (pos < best && o.x->fps[pos] == fp && namematch(rule_, name(o.id, pos), q, boline) != 0) best = pos;
    }
    return best;
}

void NameIndex::Impl::index(std::uint32_t owner, std::uint32_t pos, std::string_view s) {
    Owner& o = owners_[owner];
    const bool asked = owner == last_.owner && s == last_.name();
    const std::size_t grams = s.size() >= kGram ? s.size() - kGram + 1 : 0;
    reserve(grams);
    // The scratch arrays only grow: a resize to each name's count of grams
    // would zero the new part of every longer one.
    if (keys_.size() < grams + 1) keys_.resize(grams + 1);
    if (entries_.size() < grams + 1) entries_.resize(grams + 1);
    std::uint32_t* keys = keys_.data();
    Entry** entries = entries_.data();
    if (!asked || !last_.keys) gramkeys(owner, s, keys);
    last_.keys = asked;
    const std::uint32_t fp = asked && last_.fp ? last_.fpval : kept(fingerprint(s));
    // A table that stays in the cache is not fetched ahead: the passes
    // that ask for its slots, chains and blocks would cost more than the
    // misses they spare (a short text's lists never leave it).
    if (table_.size() <= kNearSlots) {
        addname(o, pos, s, fp);
        for (std::size_t i = 0; i < grams; ++i) {
            // Most grams of a name are new to the table: their entry
            // takes the position itself.
            Entry& e = entry(keys[i]);
            if (e.ref == 0) {
                e.ref = kOne | pos;
            } else {
                push(e, pos, true);
            }
        }
    } else {
        // The slots are far apart in a large table: asking for all of them
        // first lets the memory fetch them side by side; so are the list's
        // own slots for the name's fingerprint.
        if (!o.x->byfp.empty()) prefetch(&o.x->byfp[fpslot(fp, o.x->byfp.size() - 1)]);
        prefetch(&o.x->bloom[bloomword(bloomhash(fp), o.x->bloom.size())]);
        for (std::size_t i = 0; i < grams; ++i) prefetch(&table_[slot(keys[i])]);
        addname(o, pos, s, fp);
        for (std::size_t i = 0; i < grams; ++i) {
            entries[i] = &entry(keys[i]);
            const std::uint32_t ref = entries[i]->ref;
            if (ref != 0 && (ref & kOne) == 0) prefetch(&chainv_[ref]);
        }
        // A push reads and writes the tail block of its chain.
        for (std::size_t i = 0; i < grams; ++i) {
            const std::uint32_t ref = entries[i]->ref;
            if (ref == 0 || (ref & kOne) != 0) continue;
            const Chain& c = chainv_[ref];
            if (c.tail != 0) prefetch(&blocks_[c.tail]);
        }
        for (std::size_t i = 0; i < grams; ++i) push(*entries[i], pos, true);
    }
    for (std::size_t k = 0; k < o.x->asked.size(); ++k) {
        if (askedmember(s, o.x->asked[k])) push(o.x->askedchains[k], pos, false);
    }
}

void NameIndex::Impl::build(std::uint32_t owner) {
    Owner& o = owners_[owner];
    o.x = std::make_unique<Indexed>();
    const std::size_t n = o.count;
    o.x->lens.assign(n, 0);
    o.x->fps.assign(n, 0);
    o.x->ends.assign(n, 0);
    std::size_t words = 64;
    while (words * 4 < n) words *= 2;
    o.x->bloom.assign(words, 0);
    for (std::uint32_t pos = 0; pos < n; ++pos) index(owner, pos, name(o.id, pos));
    o.packed = std::string();
}

void NameIndex::Impl::append(std::uint32_t owner, std::string_view s) {
    Owner& o = owners_[owner];
    const std::uint32_t pos = o.count++;
    if (o.x == nullptr) {
        packname(o.packed, s);
        if (o.count >= kIndexAt && owner < kMaxOwners) build(owner);
        return;
    }
    o.x->lens.push_back(0);
    o.x->fps.push_back(0);
    if (o.x->endset.size() < 2 * kMaxEndHalf) o.x->ends.push_back(0);
    index(owner, pos, s);
}

void NameIndex::Impl::renamed(std::uint32_t owner, std::size_t at, std::string_view oldname) {
    Owner& o = owners_[owner];
    if (o.x == nullptr) {
        repack(o, at);
        return;
    }
    // The new form joins the chains of its fingerprint and of the grams and
    // short names its old form lacked (a domain takes a longer form; a
    // shorter user name has nothing its old form lacked). Chains of what
    // the new form lacks keep the record: every hit is checked anyway.
    const auto pos = static_cast<std::uint32_t>(at);
    const std::string_view s = name(o.id, pos);
    const std::size_t grams = s.size() >= kGram ? s.size() - kGram + 1 : 0;
    reserve(grams);
    addname(o, pos, s, kept(fingerprint(s)));
    for (std::size_t i = 0; i < grams; ++i) {
        if (holds(oldname, s.substr(i, kGram))) continue;
        push(entry(hashkey(makekey(owner, pack(s.data() + i, kGram)))), pos, true);
    }
    for (std::size_t k = 0; k < o.x->asked.size(); ++k) {
        const std::string_view t = o.x->asked[k];
        if (askedmember(s, t) && !askedmember(oldname, t)) push(o.x->askedchains[k], pos, false);
    }
}

// ------------------------------------------------------------ lookup

std::size_t NameIndex::Impl::walkpacked(const Owner& o, std::string_view q, int boline) const {
    const char* p = o.packed.data();
    for (std::size_t pos = 0; pos < o.count; ++pos) {
        const std::size_t n = unpack(p);
        if (namematch(rule_, std::string_view(p, n), q, boline) != 0) return pos;
        p += n;
    }
    return npos;
}

// The first matching record before `best` by walking the list.
std::size_t NameIndex::Impl::walk(const Owner& o, std::string_view q, int boline, std::size_t best,
                                  std::size_t minlen) const {
    for (std::size_t pos = 0; pos < o.count && pos < best; ++pos) {
        if (o.x->lens[pos] >= minlen && namematch(rule_, name(o.id, pos), q, boline) != 0) return pos;
    }
    return best;
}

// Stored names inside the new one, itself included: every substring of the
// new name of a length some stored name has is looked up by fingerprint,
// the Bloom filter turning away nearly all of them without a table probe.
// In three rounds, each asking the memory for what the next one reads: the
// filter words of every substring, then the slots of the fingerprints it
// lets through; the answer is the first position among all the matches, so
// the order of the probes does not count.
std::size_t NameIndex::Impl::inner(const Owner& o, std::string_view q, int boline, std::size_t best) {
    const Prefix pre(q);
    const std::size_t n = pre.n;
    last_.fpval = kept(pre.h[n]);
    last_.fp = n == q.size();
    const std::vector<std::uint64_t>& bloom = o.x->bloom;
    const std::uint64_t* const lenmask = o.x->lenmask;
    const auto haslen = [lenmask](std::size_t len) { return (lenmask[len / 64] >> (len % 64) & 1) != 0; };
    const bool farbloom = bloom.size() * sizeof bloom[0] > kNearBytes;
    const auto probe = [&](std::size_t i, std::size_t j) {
        const std::uint32_t fp = kept(pre.of(i, j));
        if (farbloom) prefetch(&bloom[bloomword(bloomhash(fp), bloom.size())]);
        probes_.push_back(fp);
    };
    const std::size_t top = std::min(n, o.x->maxlen);
    probes_.clear();
    // Stored names shorter than the ends: every substring of their lengths.
    for (std::size_t len = 0; len < kEnd && len <= top; ++len) {
        if (!haslen(len)) continue;
        for (std::size_t i = 0; i + len <= n; ++i) probe(i, i + len);
    }
    if (n < kEnd || top < kEnd) return fpscans(o, q, boline, best);
    // The places that begin the first bytes of a stored name, and those
    // right after the last bytes of one, each in ascending order.
    std::uint16_t heads[kMaxName];
    std::uint16_t tails[kMaxName];
    std::size_t nheads = 0;
    std::size_t ntails = 0;
    const std::uint64_t* const set = o.x->endset.data();
    const std::size_t half = o.x->endset.size() / 2;
    // The kEnd bytes at each place from those at the place before: one
    // byte read a place.
    std::uint32_t word = endword(q.data());
    for (std::size_t i = 0;; ++i) {
        const std::uint32_t k = endkeyof(word);
        heads[nheads] = static_cast<std::uint16_t>(i);
        nheads += static_cast<std::size_t>(endhas(set, half, k));
        tails[ntails] = static_cast<std::uint16_t>(i + kEnd);
        ntails += static_cast<std::size_t>(endhas(set + half, half, k));
        if (i + kEnd == n) break;
        word = word >> 8 | static_cast<std::uint32_t>(static_cast<unsigned char>(q[i + kEnd])) << 16;
    }
    std::size_t from = 0;  // the first tail far enough from the head
    for (std::size_t h = 0; h < nheads; ++h) {
        const std::size_t i = heads[h];
        while (from < ntails && tails[from] < i + kEnd) ++from;
        for (std::size_t t = from; t < ntails; ++t) {
            const std::size_t len = std::size_t{tails[t]} - i;
            if (len > top) break;
            if (haslen(len)) probe(i, tails[t]);
        }
    }
    return fpscans(o, q, boline, best);
}

// The second and third rounds of the inner search, over the fingerprints
// it asks for.
std::size_t NameIndex::Impl::fpscans(const Owner& o, std::string_view q, int boline, std::size_t best) {
    const std::vector<std::uint64_t>& bloom = o.x->bloom;
    std::size_t maybes = 0;
    const std::size_t mask = o.x->byfp.size() - 1;
    const bool far = o.x->byfp.size() * sizeof o.x->byfp[0] > kNearBytes;
    for (const std::uint32_t fp : probes_) {
        if (!bloomhas(bloom, fp)) continue;
        if (far) prefetch(&o.x->byfp[fpslot(fp, mask)]);
        probes_[maybes++] = fp;
    }
    for (std::size_t k = 0; k < maybes; ++k) best = fpscan(o, probes_[k], q, boline, best);
    return best;
}

// Stored names holding the new one: each is in the chain of every gram of
// the new name, so the shortest complete one of those chains will do.
std::size_t NameIndex::Impl::outer(Owner& o, std::uint32_t owner, std::string_view q, int boline, std::size_t best) {
    if (q.size() < kGram) {
        Indexed& x = *o.x;
        const std::uint64_t key = pack(q.data(), q.size());
        std::size_t k = 0;
        while (k < x.askedkeys.size() && x.askedkeys[k] != key) ++k;
        if (k == x.askedkeys.size()) {
            if (x.asked.size() >= kMaxAsked) return walk(o, q, boline, best, 0);
            x.asked.emplace_back(q);
            x.askedkeys.push_back(key);
            x.askedchains.emplace_back();
            Entry& made = x.askedchains.back();
            for (std::uint32_t pos = 0; pos < o.count; ++pos) {
                if (askedmember(name(o.id, pos), q)) push(made, pos, false);
            }
        }
        return scan(x.askedchains[k], o, q, boline, best, 0);
    }
    if (best == 0) return best;  // nothing stands before the first record
    const std::size_t grams = q.size() - kGram + 1;
    if (keys_.size() < grams) keys_.resize(grams);
    if (found_.size() < grams) found_.resize(grams);
    std::uint32_t* keys = keys_.data();
    gramkeys(owner, q, keys);
    last_.keys = true;
    const bool near = table_.size() <= kNearSlots;
    if (!near) {
        for (std::size_t i = 0; i < grams; ++i) prefetch(&table_[slot(keys[i])]);
    }
    // A gram no stored name holds settles it; a gram of one record alone
    // is as rare as any; else the chains' counts decide.
    const Entry* single = nullptr;
    std::size_t chains = 0;
    for (std::size_t i = 0; i < grams; ++i) {
        const Entry* e = lookup(keys[i]);
        if (e == nullptr) return best;
        if ((e->ref & kOne) != 0) {
            if (single == nullptr) single = e;
        } else if (single == nullptr) {
            if (!near) prefetch(&chainv_[e->ref]);
            found_[chains++] = e;
        }
    }
    // A holder is longer than the new name; the lengths kept stop at 255.
    const std::size_t minlen = std::min<std::size_t>(q.size() + 1, 255);
    if (single != nullptr) return scan(*single, o, q, boline, best, minlen);
    const Entry* rarest = nullptr;
    std::uint32_t least = ~std::uint32_t{0};
    for (std::size_t i = 0; i < chains; ++i) {
        const std::uint32_t n = count(*found_[i]);
        if (n < least) {
            least = n;
            rarest = found_[i];
        }
    }
    // Every chain full: no gram tells the holders apart, so the list is walked.
    if (rarest == nullptr) return walk(o, q, boline, best, minlen);
    return scan(*rarest, o, q, boline, best, minlen);
}

std::size_t NameIndex::Impl::find(std::uint32_t owner, std::string_view q, int boline) {
    Owner& o = owners_[owner];
    if (o.x == nullptr) return walkpacked(o, q, boline);
    if (q.size() >= kMaxName) {
        for (std::size_t pos = 0; pos < o.count; ++pos) {
            if (namematch(rule_, name(o.id, pos), q, boline) != 0) return pos;
        }
        return npos;
    }
    if (!q.empty()) std::memcpy(last_.bytes, q.data(), q.size());
    last_.size = q.size();
    last_.owner = owner;
    last_.keys = false;
    last_.fp = false;
    std::size_t best = npos;
    if (rule_ == MatchRule::page) {
        // Pages match only themselves and longer paths.
        const std::uint32_t fp = kept(fingerprint(q));
        last_.fpval = fp;
        last_.fp = true;
        if (bloomhas(o.x->bloom, fp)) best = fpscan(o, fp, q, boline, best);
        return outer(o, owner, q, boline, best);
    }
    best = inner(o, q, boline, best);
    if (rule_ == MatchRule::email && boline != 0) return best;
    return outer(o, owner, q, boline, best);
}

NameIndex::NameIndex(MatchRule rule, const NameSource& names, unsigned keybits)
    : impl_(std::make_unique<Impl>(rule, names, keybits)) {}
NameIndex::~NameIndex() = default;
std::uint32_t NameIndex::addowner() { return impl_->addowner(); }
void NameIndex::expect(std::size_t entries) {
    std::size_t size = impl_->table_.size();
    // Three quarters full at most, as reserve keeps it.
    while (size * 3 < entries * 4) size *= 2;
    impl_->firstgrowth_ = size;
}
void NameIndex::presize(std::size_t entries) {
    Impl& m = *impl_;
    if (m.used_ != 0) return;
    std::size_t size = m.table_.size();
    int bits = 64 - m.shift_;
    // As reserve keeps it: less than three quarters full with them all.
    while (size * 3 <= entries * 4) {
        size *= 2;
        ++bits;
    }
    if (size == m.table_.size()) return;
    ZeroedArray<Impl::Entry>(size, Pages::now).swap(m.table_);
    m.shift_ = 64 - bits;
}
std::size_t NameIndex::find(std::uint32_t owner, std::string_view newnm, int boline) {
    return impl_->find(owner, newnm, boline);
}
void NameIndex::append(std::uint32_t owner, std::string_view name) { impl_->append(owner, name); }
void NameIndex::renamed(std::uint32_t owner, std::size_t pos, std::string_view oldname) {
    impl_->renamed(owner, pos, oldname);
}

}  // namespace drombix
