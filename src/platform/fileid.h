// Which file an output path reaches: whether two paths lead to one file, so
// that no output file is ever opened for writing over the cabinet file it is
// made from.
#pragma once

#include <string>

namespace drombix {

// Device and file number decide, so hard links, symbolic links and letter-case
// variants on a case-insensitive file system all count as the same file.

/// True when both paths name one existing file; false when either is missing.
bool samefile(const std::string& a, const std::string& b);

}  // namespace drombix
