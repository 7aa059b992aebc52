// An index over the names of the domain lists that finds, for a name just
// found, the same record as the first-match walk in list order, without
// walking the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    struct Node {
        std::uint32_t pos;
        std::uint32_t next;
    };
    // A posting list in list order, as nodes of the shared pool.
    struct Chain {
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        std::uint32_t count = 0;
    };
    // The records of one owner whose name holds one gram (or, for a short
    // name asked for, matches it), and those anchored at the gram.
    struct Entry {
        std::uint64_t gram = 0;
        std::uint32_t owner = 0;
        bool used = false;
        Chain holders;
        Chain anchored;
    };
    struct Owner {
        std::vector<const std::string*> names;  // stored names in list order
        std::vector<std::uint64_t> anchor;      // gram each record is anchored at (0: short name)
        std::vector<std::uint32_t> shortnames;  // records whose name is shorter than a gram
        std::vector<std::string> asked;         // short names asked for, each with its own chain
        bool indexed = false;
    };

    std::size_t findshort(Owner& o, std::uint32_t owner, std::string_view q, int boline);
    std::size_t scan(const Chain& c, const Owner& o, std::string_view q, int boline, std::size_t best) const;
    bool askedmember(std::string_view name, std::string_view t) const;
    void build(std::uint32_t owner);
    void index(std::uint32_t owner, std::uint32_t pos);
    Entry& entry(std::uint32_t owner, std::uint64_t gram);
    Entry* lookup(std::uint32_t owner, std::uint64_t gram);
    void reserve(std::size_t extra);
    void push(Chain& c, std::uint32_t pos);
    void insertsorted(Chain& c, std::uint32_t pos);

    MatchRule rule_;
    std::vector<Owner> owners_;
    std::vector<Entry> table_;
    std::size_t used_ = 0;
    std::vector<Node> nodes_;
};

}  // namespace drombix
