// Small helpers shared by the two extraction passes.
#pragma once

#include <string>

#include "drombix.h"

namespace drombix {

/// ASCII-only lower-casing: no locale has a say.
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The failure for a cleaned text file that cannot be opened for reading.
inline Failure unreadable(const std::string& path) {
    return Failure(housemsg("Unable to read File " + path + " !", "Please check the disk."));
}

}  // namespace drombix
