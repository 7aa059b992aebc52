// Splitting a path into drive, directory, name and extension, and joining
// them again, by DOS rules: both '\' and '/' separate, "X:" is a drive.
#pragma once

#include <string>

namespace drombix {

/// The four parts of a path.
struct PathParts {
    std::string drive;  ///< at most 2 characters ("C:"), or empty
    std::string dir;    ///< up to and including the last separator; held whole
    std::string file;   ///< base name, at most 8 characters
    std::string ext;    ///< extension with its dot, at most 4 characters
};

/// Splits `path`; leading blanks are skipped.
PathParts fnsplit(const std::string& path);
/// Joins drive, directory (adding '\' if it lacks a separator), name and ext.
std::string fnmerge(const std::string& drive, const std::string& dir,
                    const std::string& name, const std::string& ext);

}  // namespace drombix
