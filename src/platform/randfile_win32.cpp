/*
 * Reads a disk file through a Windows handle, passing the offset with each ReadFile call. Both
 * ways of opening end in keep(), which takes over the handle and closes it if it is unsuitable.
 */
#include "platform/randfile.h"

#include <io.h>

#include "platform/winapi.h"

#include <algorithm>

namespace drombix {

RandomFile::~RandomFile() { close(); }

bool RandomFile::open(const std::string& path) {
    close();
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileA reports failure with this value, not with null, which handle_ uses for closed.
    if (h == INVALID_HANDLE_VALUE) return false;
    return keep(static_cast<void*>(h));
}

bool RandomFile::openfd(int fd) {
    close();
    // This handle still belongs to `fd`, so a duplicate is kept and close() leaves the caller's
    // descriptor open.
    const auto of = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (of == INVALID_HANDLE_VALUE) return false;
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), of, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return false;
    }
    return keep(static_cast<void*>(own));
}

bool RandomFile::keep(void* handle) {
    const auto h = static_cast<HANDLE>(handle);
    LARGE_INTEGER sz;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &sz) || sz.QuadPart < 0) {
        CloseHandle(h);
        return false;
    }
    size_ = static_cast<std::uint64_t>(sz.QuadPart);
    handle_ = h;
    return true;
}

void RandomFile::close() {
    if (handle_ == nullptr) return;
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    size_ = 0;
}

long long RandomFile::readat(std::uint64_t off, void* dst, std::size_t n) const {
    if (handle_ == nullptr) return -1;
    auto* p = static_cast<unsigned char*>(dst);
    std::size_t got = 0;
    while (got < n) {
        const std::uint64_t at = off + got;
        OVERLAPPED ov{};
        // The offset goes in as two 32-bit halves: 4294967301 becomes Offset 5 and OffsetHigh 1.
        ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        // ReadFile counts in 32 bits, so a request is cut to 1 GiB and the loop fetches the rest.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
        DWORD r = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), p + got, want, &r, &ov)) {
            // A read starting at or past the end can fail with this code; it counts as the end,
            // and the bytes so far are returned.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (r == 0) break;
        got += r;
    }
    return static_cast<long long>(got);
}

}  // namespace drombix
