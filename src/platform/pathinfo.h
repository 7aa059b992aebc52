// What a path names, for the reason the user is told when a file or a
// folder cannot be used.
#pragma once

#include <cstdint>
#include <string>

namespace drombix {

/// What a path leads to (links followed).
enum class PathKind {
    none,       ///< nothing, or it cannot be looked at
    file,       ///< a regular file
    directory,
    fifo,
    socket,
    chardevice,   ///< a character device (a terminal, /dev/zero)
    blockdevice,  ///< a block device (a disk)
    other,      ///< anything else
};

/// What `path` leads to.
PathKind pathkind(const std::string& path);

/// 0 when `path` leads to a directory; otherwise the error code that says
/// why not (ENOTDIR when it leads to something else).
int directorystatus(const std::string& path);

/// The size of the regular file `path` leads to; -1 for anything else, or
/// when it cannot be looked at.
std::int64_t filesizeof(const std::string& path);

/// The folder `dir` (not empty) as a prefix of the names inside it: ending
/// in a separator, or on Windows "D:" alone, that drive's current folder.
std::string asfolder(const std::string& dir);

}  // namespace drombix
