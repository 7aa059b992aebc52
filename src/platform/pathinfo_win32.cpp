/*
 * Answers questions about a path from its Windows file attributes, without opening the file. Each
 * function makes its own query, so two calls can give different answers if the path changes
 * between them.
 */
#include "platform/pathinfo.h"

#include <cerrno>

#include "platform/winapi.h"

namespace drombix {

namespace {

// The attributes answer for a path with a separator at its end too, which
// the C library's stat refuses.
DWORD attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Anything not listed counts as ENOENT, including the usual codes for a missing file or folder.
int errnofrom(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return EINVAL;
        default:
            return ENOENT;
    }
}

}  // namespace

PathKind pathkind(const std::string& path) {
    const DWORD a = attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES) return PathKind::none;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::directory;
    if ((a & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::chardevice;
    return PathKind::file;
}

int directorystatus(const std::string& path) {
    const DWORD a = attributes(path);
    // The last error is read directly after the failed query, before another call can replace it.
    if (a == INVALID_FILE_ATTRIBUTES) return errnofrom(GetLastError());
    return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

std::int64_t filesizeof(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d) == 0) return -1;
    if ((d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return -1;
    // The halves are joined as unsigned 64-bit values: high 1 and low 0 give 4294967296 bytes.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
}

std::string asfolder(const std::string& dir) {
    // "D:" must stay as it is, because "D:\" would name the root of the drive and not its current
    // folder. "out" becomes "out\", and a '/' at the end is accepted as a separator too.
    if (dir.size() == 2 && dir[1] == ':') return dir;
    return dir.back() == '\\' || dir.back() == '/' ? dir : dir + '\\';
}

}  // namespace drombix
