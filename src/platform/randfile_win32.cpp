#include <io.h>

#include <algorithm>

#include "platform/randsys.h"
#include "platform/winapi.h"

namespace drombix::randsys {

void* duplicate(int fd) {
    const auto of = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (of == INVALID_HANDLE_VALUE) return nullptr;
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
