/*
 * Gets a file's identity and stamp from stat() data: device and inode number make the id, size and
 * modification time the stamp. A failed call gives a FileId with valid false, which sameid()
 * matches with nothing.
 */
#include "platform/fileid.h"

#include <sys/stat.h>

namespace drombix {

namespace {
FileId idofstat(const struct stat& st) {
    FileId id;
    id.valid = true;
    id.dev = static_cast<std::uint64_t>(st.st_dev);
    id.ino = static_cast<std::uint64_t>(st.st_ino);
    return id;
}
}  // namespace

FileId idoffd(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return FileId{};
    return idofstat(st);
}

FileId idofpath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileId{};
    return idofstat(st);
}

bool stampoffd(int fd, FileStamp& stamp) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
    stamp.mtime = static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    // Whole seconds are scaled before the nanoseconds are added: 2 s and 5 ns give 2000000005.
    stamp.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return true;
}

}  // namespace drombix
