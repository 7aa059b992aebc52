// An index over the names of the domain lists (domain names, and the user
// names or page paths of each domain) that finds, for a name just found,
// the same record as the first-match walk in list order, without walking
// the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "extract/names.h"

namespace drombix {

/// Where the index reads the stored names: the lists keep them, and the
/// index keeps no pointers of its own to them.
class NameSource {
public:
    virtual ~NameSource() = default;
    /// The stored name of the record at `pos` (list order) of list `owner`.
    virtual std::string_view name(std::uint32_t owner, std::size_t pos) const = 0;
};

/// Lists of names ("owners"), each in list order, with their index.
class NameIndex {
public:
    /// Value of find when no record matches.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    /// `names` must outlive the index. `keybits` is the width of the keys
    /// that tell the grams of the lists apart in the index's table: with
    /// fewer bits, more grams share one chain, which costs comparisons and
    /// changes no answer (tests narrow it to make sharing common).
    NameIndex(MatchRule rule, const NameSource& names, unsigned keybits = 32);
    ~NameIndex();
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    /// About how many entries the table of grams will need: its first
    /// growth goes that far at once, rather than through every size
    /// before it. Only the speed depends on it.
    void expect(std::size_t entries);
    /// The same, while the table is still empty, for a count known to be
    /// about right (the names of a whole text at hand): the table is made
    /// that large now, rather than at its first growth. Only the speed
    /// depends on it.
    void presize(std::size_t entries);
    /// Opens a new, empty list and returns its number.
    std::uint32_t addowner();
    /// Position in list order of the first record of `owner` that matches `newnm`, or npos.
    std::size_t find(std::uint32_t owner, std::string_view newnm, int boline);
    /// Registers a record appended at the end of `owner`, with the name
    /// the source now gives for it.
    void append(std::uint32_t owner, std::string_view name);
    /// Tells the index that the record at `pos` of `owner` changed its stored name from `oldname`.
    void renamed(std::uint32_t owner, std::size_t pos, std::string_view oldname);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace drombix
