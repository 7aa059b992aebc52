#include <io.h>

#include <algorithm>

#include "platform/randsys.h"
#include "platform/winapi.h"

namespace drombix::randsys {

// A handle of the file open as `fd` with a file pointer of its own: a
// read at an offset on a synchronous handle moves its file object's
// pointer, and a duplicated handle shares that object, so reads here would
// move the position of the caller's own reads of `fd` (the cleaner's)
// while both go on. Reopened, the handle reads the same file, not whatever
// its name leads to now; a duplicate only where that cannot be had.
void* duplicate(int fd) {
    const auto of = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (of == INVALID_HANDLE_VALUE) return nullptr;
    const HANDLE reopened =
        ReOpenFile(of, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (reopened != INVALID_HANDLE_VALUE) return static_cast<void*>(reopened);
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), of, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return static_cast<void*>(own);
}

bool regularsize(void* h, std::uint64_t& size) {
    LARGE_INTEGER sz;
    if (GetFileType(static_cast<HANDLE>(h)) != FILE_TYPE_DISK || !GetFileSizeEx(static_cast<HANDLE>(h), &sz) ||
        sz.QuadPart < 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(sz.QuadPart);
    return true;
}

void closehandle(void* h) { CloseHandle(static_cast<HANDLE>(h)); }

long long readsome(void* h, std::uint64_t off, void* dst, std::size_t n) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(off & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(off >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    DWORD r = 0;
    if (!ReadFile(static_cast<HANDLE>(h), dst, want, &r, &ov)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<long long>(r);
}

}  // namespace drombix::randsys
