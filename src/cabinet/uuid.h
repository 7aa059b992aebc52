// Stable identifiers for the cards: SHA-1 and the name-based UUID
// (version 5) built on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace drombix::cabinet {

/// The SHA-1 digest of `data`.
std::array<std::uint8_t, 20> sha1(std::string_view data);

/// The SHA-1 digest as 40 lower-case hex digits.
std::string sha1hex(std::string_view data);

/// The version-5 UUID of `name` in the URL namespace, in its 36-character
/// lower-case form.
std::string uuid5url(std::string_view name);

}  // namespace drombix::cabinet
