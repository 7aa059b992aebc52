// Which file a path or an open descriptor reaches, and whether a file has
// changed since it was opened: so that no output is ever moved over the
// cabinet file it is made from, and a cabinet file that grows or shrinks
// while it is read is noticed.
#pragma once

#include <cstdint>
#include <string>

namespace drombix {

/// Device and file number (Windows: volume serial number and file index),
/// so hard links, symbolic links and letter-case variants on a
/// case-insensitive file system all count as the same file.
struct FileId {
    bool valid = false;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
};

/// What changes when a file is written to.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  ///< in nanoseconds (Windows: 100 ns units)
};

inline bool sameid(const FileId& a, const FileId& b) { return a.valid && b.valid && a.dev == b.dev && a.ino == b.ino; }
inline bool samestamp(const FileStamp& a, const FileStamp& b) { return a.size == b.size && a.mtime == b.mtime; }

/// The file an open descriptor (a C runtime descriptor on Windows) reads.
FileId idoffd(int fd);
/// The file `path` leads to, links followed; invalid when there is none.
FileId idofpath(const std::string& path);
/// Size and modification time of the file open as `fd`; false if unknown.
bool stampoffd(int fd, FileStamp& stamp);

}  // namespace drombix
