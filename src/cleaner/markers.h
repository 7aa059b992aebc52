// The markers the cabinet files hold, each with the number of bytes the
// cleaner passes over when an 'A' finds it in its look-ahead.
#pragma once

#include <cstddef>
#include <string_view>

namespace drombix {

struct Marker {
    std::string_view text;
    std::size_t skip;  ///< bytes passed over, counted from the 'A' that started the test
};

/// Test order matters: the first marker of the table that occurs anywhere
/// in the look-ahead decides, so "AOLFAOLH", which holds "AOLH", wins over it.
inline constexpr Marker kMarkers[] = {
    {"AOLFAOLH", 8},
    {"AOLFRS", 6},
    {"AOLH", 4},
    {"AOLVM100", 8192},
};
inline constexpr std::size_t kMarkerCount = sizeof kMarkers / sizeof kMarkers[0];

/// The look-ahead of an 'A': the 'A' and up to 48 bytes after it, up to
/// and with the first line feed, cut at the first zero byte.
inline constexpr std::size_t kLook = 49;

/// Every marker begins with these three bytes.
inline constexpr std::string_view kMarkerStart = "AOL";

/// The marker test on the look-ahead look[0..n) (already cut as kLook
/// says): the skip of the first marker of the table that occurs anywhere
/// in it, or 0 when none does.
inline std::size_t markerskip(const char* look, std::size_t n) {
    const std::string_view text(look, n);
    for (const Marker& m : kMarkers) {
        if (text.find(m.text) != std::string_view::npos) return m.skip;
    }
    return 0;
}

}  // namespace drombix
