// Character classes of names and the judges of domains and user names.
#pragma once

#include <array>
#include <cstddef>

namespace drombix {

// One table for both classes: the scanners test each byte with one load,
// inlined: the scanners test most bytes of the text.
namespace classtable {
/// Bit of the domain class.
inline constexpr unsigned char kDomain = 1;
/// Bit of the page class.
inline constexpr unsigned char kPage = 2;

/// Builds the table of both classes.
constexpr std::array<unsigned char, 256> make() {
    std::array<unsigned char, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned>(c)] = kDomain | kPage;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned>(c)] = kDomain | kPage;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<unsigned>(c)] = kDomain | kPage;
    for (char c : {'.', '-', '_', '$'}) t[static_cast<unsigned char>(c)] = kDomain | kPage;
    for (char c : {'?', ':', '/', '&', '='}) t[static_cast<unsigned char>(c)] = kPage;
    return t;
}
/// The class bits of every byte value.
inline constexpr std::array<unsigned char, 256> kTable = make();
}  // namespace classtable

/// 1 for a letter, digit or one of ".-_$", else 0.
inline int isdomain(int c) {
    return c >= 0 && c < 256 && (classtable::kTable[static_cast<unsigned>(c)] & classtable::kDomain) != 0 ? 1 : 0;
}
/// 1 to accept the name of `len` characters at `name` (and its NUL); may
/// shorten its top-level part in place, and `len` then gives the length
/// of the name it leaves.
int validdomain(char* name, std::size_t& len);
/// 1 to accept the NUL-terminated user name.
int validemail(const char* name);

}  // namespace drombix
