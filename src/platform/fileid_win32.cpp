// Windows has no inode numbers in stat(); the volume serial number and the
// file index of an open handle are what identify a file there, through hard
// links and letter-case variants alike.
#include "platform/fileid.h"

#include <io.h>

#include "platform/winapi.h"

namespace drombix {

namespace {

bool info(HANDLE h, BY_HANDLE_FILE_INFORMATION& fi) {
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileInformationByHandle(h, &fi) != 0;
}

FileId idofinfo(const BY_HANDLE_FILE_INFORMATION& fi) {
    FileId id;
    id.valid = true;
    id.dev = fi.dwVolumeSerialNumber;
    id.ino = (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
    return id;
}

HANDLE handleof(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

FileId idoffd(int fd) {
    BY_HANDLE_FILE_INFORMATION fi;
    if (!info(handleof(fd), fi)) return FileId{};
    return idofinfo(fi);
}

// Opened without asking for any access, so that neither a file another
// program holds open nor a read-only file is an obstacle.
FileId idofpath(const std::string& path) {
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileId{};
    BY_HANDLE_FILE_INFORMATION fi;
    const bool ok = info(h, fi);
    CloseHandle(h);
    return ok ? idofinfo(fi) : FileId{};
}

bool stampoffd(int fd, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION fi;
    if (!info(handleof(fd), fi)) return false;
    stamp.size = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
    stamp.mtime = static_cast<std::int64_t>((static_cast<std::uint64_t>(fi.ftLastWriteTime.dwHighDateTime) << 32) |
                                            fi.ftLastWriteTime.dwLowDateTime);
    return true;
}

}  // namespace drombix
