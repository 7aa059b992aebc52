// Shared declarations of DROMBIX: the line and collection buffers, the
// records of the domain lists, and the one failure type every module throws.
#pragma once

#include <cstddef>
#include <stdexcept>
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

/// A condition that ends the run with status 1. `text` is the whole message
/// that follows "ERROR: ", already in the house form.
struct Failure : std::runtime_error {
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

/// Builds the house form of an error message: the complaint, an empty line,
/// then each advice line indented by seven blanks, no final line end.
std::string housemsg(const std::string& complaint, const std::string& advice);

/// The failure for an output file that cannot be created.
Failure openfailure(const std::string& path);

/// The failure for an output file whose write or close failed.
Failure writefailure(const std::string& path);

/// The failure for a file that cannot be opened for reading or read to its end.
Failure readfailure(const std::string& path);

}  // namespace drombix
