// An index over the names of the domain lists that finds, for a name just
// found, the same record as the first-match walk in list order, without
// walking the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/segmented.h"
#include "extract/zeroed.h"

namespace drombix {

/// Which comparison decides a match: domcmp, emlcmp or pagecmp.
enum class MatchRule { domain, email, page };

/// 1 when the comparison of `rule` would return 0 for (stored, newnm), else
/// 0; the pure half of domcmp, emlcmp and pagecmp.
int namematch(MatchRule rule, std::string_view stored, std::string_view newnm, int boline);

/// Lists of names ("owners"), each in list order, with their index.
class NameIndex {
public:
    /// Value of find when no record matches.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit NameIndex(MatchRule rule);

    /// Opens a new, empty list and returns its number.
    std::uint32_t addowner();
    /// Position in list order of the first record of `owner` that matches `newnm`, or npos.
    std::size_t find(std::uint32_t owner, std::string_view newnm, int boline);
    /// Registers a record appended at the end of `owner`; `name` is its stored name and must stay valid.
    void append(std::uint32_t owner, const std::string* name);
    /// Tells the index that the record at `pos` of `owner` changed its stored name from `oldname`.
    void renamed(std::uint32_t owner, std::size_t pos, std::string_view oldname);

private:
    // Positions of records, in the order they were added: two in the entry
    // itself, the rest in blocks of seven.
    struct Chain {
        std::uint32_t count = 0;
        std::uint32_t first[2] = {0, 0};
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        bool sorted = true;  ///< positions ascend, so a scan may stop early
    };
    struct Block {
        std::uint32_t next = 0;
        std::uint32_t pos[7] = {};
    };
    // One hash table for two kinds of chains of an owner: the records
    // holding a gram, and the records that hold (or, for pages, match) a
    // short name asked for. Most grams of a list are held by one record
    // alone (four in five on the corpus of 1 000 000 distinct names), so an
    // entry holds one position itself and a chain only from the second:
    // 16 bytes an entry in place of 32 halve the table, which the system
    // must zero as it grows (peak memory of -be on that corpus 568 MiB
    // before, 447 MiB after). The count stands in the entry, so that
    // choosing the rarest gram of a name reads no chain.
    struct Entry {
        std::uint64_t key = 0;  ///< 0 for a free slot
        std::uint32_t ref = 0;  ///< the only position while n is 1; the chain's number from 2 on
        std::uint32_t n = 0;    ///< how many positions
    };
    struct Owner {
        std::vector<const std::string*> names;  // stored names in list order
        // While the list is short: its names side by side, so a walk reads
        // a few cache lines rather than one per name.
        std::string packed;
        std::vector<std::uint32_t> offsets;
        // Once indexed:
        std::vector<std::uint8_t> lens;    // length of each stored name (capped at 255)
        std::vector<std::uint64_t> fps;    // fingerprint of each stored name
        std::vector<std::uint32_t> byfp;   // positions + 1 by fingerprint (open addressing; 0 free)
        std::size_t byfpused = 0;
        std::vector<std::uint64_t> bloom;  // fingerprints of the stored names (old forms until rebuilt)
        std::uint64_t lenmask[4] = {0, 0, 0, 0};  // lengths of every stored name, old forms included
        std::size_t maxlen = 0;                   // the longest of them
        std::vector<std::string> asked;    // short names asked for, each with its own chain
        bool indexed = false;
    };

    std::size_t walk(const Owner& o, std::string_view q, int boline) const;
    std::size_t inner(const Owner& o, std::string_view q, int boline, std::size_t best) const;
    std::size_t outer(Owner& o, std::uint32_t owner, std::string_view q, int boline, std::size_t best);
    std::size_t scan(const Chain& c, const Owner& o, std::string_view q, int boline, std::size_t best,
                     std::size_t minlen) const;
    std::size_t scan(const Entry& e, const Owner& o, std::string_view q, int boline, std::size_t best,
                     std::size_t minlen) const;
    bool askedmember(std::string_view name, std::string_view t) const;
    void repack(Owner& o);
    void build(std::uint32_t owner);
    void index(std::uint32_t owner, std::uint32_t pos);
    void addname(Owner& o, std::uint32_t pos, std::string_view s);
    void bloomadd(Owner& o, std::uint64_t fp);
    void fpadd(Owner& o, std::uint32_t pos);
    std::size_t fpscan(const Owner& o, std::uint64_t fp, std::string_view q, int boline, std::size_t best) const;
    Entry& entry(std::uint64_t key);
    const Entry* lookup(std::uint64_t key) const;
    void reserve(std::size_t extra);
    void push(Chain& c, std::uint32_t pos);
    void push(Entry& e, std::uint32_t pos);

    MatchRule rule_;
    // Chunks small enough that the many short lists of a run cost little.
    Segmented<Owner, 6> owners_;
    ZeroedArray<Entry> table_;
    std::size_t used_ = 0;
    Segmented<Chain, 10> chainv_;  // chains of entries with two positions or more
    Segmented<Block, 10> blocks_;
    std::vector<std::uint64_t> keys_;  // scratch: the gram keys of one name
    std::vector<Entry*> entries_;      // scratch: their entries
};

}  // namespace drombix
