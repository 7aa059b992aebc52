// Shared declarations of DROMBIX: the line and collection buffers, the
// records of the domain lists.
#pragma once

#include <cstddef>
#include <string>

namespace drombix {

/// Size of the line buffer `s` and the collection buffers `dname`/`uname`.
inline constexpr std::size_t kLineSize = 128;

/// One line of text, NUL-terminated; every byte after the text is zero.
struct LineBuf {
    char s[kLineSize] = {};
};

/// A user name or page path stored under a domain.
struct local {
    std::string locnm;       ///< heap copy of the name as stored
    local* nxt = nullptr;    ///< next name of the same domain
    local* prev = nullptr;   ///< record this one was appended behind; set, never followed
};

/// A domain with its names.
struct domain {
    std::string domnm;       ///< heap copy of the domain name as stored
    domain* nxt = nullptr;   ///< next domain of the list
    domain* prev = nullptr;  ///< record this one was appended behind; set, never followed
    local* loc = nullptr;    ///< first name; never null once the record is in a list
};

}  // namespace drombix
