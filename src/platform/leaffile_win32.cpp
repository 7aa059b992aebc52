#include <fcntl.h>
#include <io.h>

#include "platform/winapi.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/leaffile.h"

namespace drombix {

namespace {

int errnoof(DWORD e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

std::wstring inside(const OutputDir& root, std::string rel) {
    std::replace(rel.begin(), rel.end(), '/', '\\');
    return widepath(root.pathof(rel));
}

bool openhandle(HANDLE h, int flags, int& fd) {
    if (h == INVALID_HANDLE_VALUE) {
        errno = errnoof(GetLastError());
        return false;
    }
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return false;
    }
    return true;
}

}  // namespace

int makefolderin(const OutputDir& root, const std::string& rel) {
    return CreateDirectoryW(inside(root, rel).c_str(), nullptr) != 0 ? 0 : errnoof(GetLastError());
}

bool LeafFile::create(const OutputDir& root, const std::string& rel) {
    (void)close();
    const HANDLE h = CreateFileW(inside(root, rel).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return openhandle(h, _O_WRONLY | _O_BINARY, fd_);
}

bool LeafFile::append(const OutputDir& root, const std::string& rel) {
    (void)close();
    const HANDLE h = CreateFileW(inside(root, rel).c_str(), FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return openhandle(h, _O_WRONLY | _O_APPEND | _O_BINARY, fd_);
}

bool LeafFile::write(const char* p, std::size_t n) {
    while (n > 0) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
        const int k = _write(fd_, p, chunk);
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool LeafFile::settime(std::int64_t utc) {
    // 100 ns units since 1601-01-01.
    const std::int64_t ticks = (utc + 11644473600LL) * 10000000LL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    if (SetFileTime(h, nullptr, nullptr, &ft) != 0) return true;
    errno = errnoof(GetLastError());
    return false;
}

bool LeafFile::close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return _close(fd) == 0;
}

}  // namespace drombix
