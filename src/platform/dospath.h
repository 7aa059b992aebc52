// Splitting a path into drive, directory, name and extension, and joining
// them again, by DOS rules: both '\' and '/' separate, "X:" is a drive.
#pragma once

#include <cstddef>
#include <string>

namespace drombix {

/// The four parts of a path.
struct PathParts {
    std::string drive;  ///< at most 2 characters ("C:"), or empty
    std::string dir;    ///< up to and including the last separator; held whole
    std::string file;   ///< base name, at most 8 characters (see cutname)
    std::string ext;    ///< extension with its dot, at most 4 characters
};

/// The first `limit` characters of `name`: whole UTF-8 characters when
/// `name` is valid UTF-8, each counted as the number of UTF-16 units it
/// takes when `utf16` is true (as Windows counts the characters of a name);
/// otherwise its first `limit` bytes.
std::string cutname(const std::string& name, std::size_t limit, bool utf16);

/// Splits `path`; leading blanks are skipped. The name is cut by cutname,
/// counting UTF-16 units on Windows.
PathParts fnsplit(const std::string& path);
/// The base name of `path` as fnsplit finds it, but whole: not cut.
std::string wholename(const std::string& path);
/// Joins drive, directory (adding '\' if it lacks a separator), name and ext.
std::string fnmerge(const std::string& drive, const std::string& dir,
                    const std::string& name, const std::string& ext);

}  // namespace drombix
