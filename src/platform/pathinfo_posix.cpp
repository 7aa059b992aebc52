/*
 * Answers questions about a path with one stat() call each, which follows links, so a link is
 * judged by what it leads to and a dangling one counts as missing.
 */
#include "platform/pathinfo.h"

#include <cerrno>

#include <sys/stat.h>

namespace drombix {

PathKind pathkind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PathKind::none;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    if (S_ISDIR(st.st_mode)) return PathKind::directory;
    if (S_ISFIFO(st.st_mode)) return PathKind::fifo;
    if (S_ISSOCK(st.st_mode)) return PathKind::socket;
    if (S_ISCHR(st.st_mode)) return PathKind::chardevice;
    if (S_ISBLK(st.st_mode)) return PathKind::blockdevice;
    return PathKind::other;
}

int directorystatus(const std::string& path) {
    struct stat st {};
    // errno tells the cases apart: ENOENT for a missing path, EACCES for a folder on the way that
    // may not be searched.
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::int64_t filesizeof(const std::string& path) {
    struct stat st {};
    // An empty regular file gives 0, so -1 stays distinct from every real size.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// "out" becomes "out/", while "/" and "out/" stay as they are. back() needs a string that is not
// empty.
std::string asfolder(const std::string& dir) {
    // Only '/' separates here; a '\\' at the end is part of the name.
    return dir.back() == '/' ? dir : dir + '/';
}

}  // namespace drombix
