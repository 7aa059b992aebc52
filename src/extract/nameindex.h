// An index over the names of the domain lists (domain names, and the user
// names or page paths of each domain) that finds, for a name just found,
// the same record as the first-match walk in list order, without walking
// the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "extract/names.h"

namespace drombix {

/// Lists of names ("owners"), each in list order, with their index.
class NameIndex {
public:
    /// Value of find when no record matches.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit NameIndex(MatchRule rule);
    ~NameIndex();
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    /// Opens a new, empty list and returns its number.
    std::uint32_t addowner();
    /// Position in list order of the first record of `owner` that matches `newnm`, or npos.
    std::size_t find(std::uint32_t owner, std::string_view newnm, int boline);
    /// Registers a record appended at the end of `owner`; `name` is its stored name and must stay valid.
    void append(std::uint32_t owner, const std::string* name);
    /// Tells the index that the record at `pos` of `owner` changed its stored name from `oldname`.
    void renamed(std::uint32_t owner, std::size_t pos, std::string_view oldname);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace drombix
