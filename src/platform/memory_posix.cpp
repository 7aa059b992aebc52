#include "platform/memory.h"

#include <cstdint>

#include <sys/mman.h>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace drombix {

void* mapzeroed(std::size_t bytes) noexcept {
    void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return m == MAP_FAILED ? nullptr : m;
}

void unmap(void* p, std::size_t bytes) noexcept { (void)::munmap(p, bytes); }

bool advisehuge(void* p, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    return ::madvise(p, bytes, MADV_HUGEPAGE) == 0;
#else
    (void)p;
    (void)bytes;
    return false;
#endif
}

void populatepages(void* p, std::size_t bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (at + kSmallPage - 1) / kSmallPage * kSmallPage;
    const std::uintptr_t last = (at + bytes) / kSmallPage * kSmallPage;
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

void setheapoption(HeapOption option, std::size_t value) noexcept {
#if defined(__linux__) && defined(__GLIBC__)
    const int param = option == HeapOption::mmapthreshold   ? M_MMAP_THRESHOLD
                      : option == HeapOption::trimthreshold ? M_TRIM_THRESHOLD
                      : option == HeapOption::arenas        ? M_ARENA_MAX
                                                            : M_TOP_PAD;
    (void)::mallopt(param, static_cast<int>(value));
#else
    (void)option;
    (void)value;
#endif
}

std::size_t addressspacelimit() noexcept {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
    return lim.rlim_cur > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(lim.rlim_cur);
}

void* heapend() noexcept {
#if defined(__linux__) && defined(__GLIBC__)
    void* const end = ::sbrk(0);
    return end == reinterpret_cast<void*>(-1) ? nullptr : end;
#else
    return nullptr;
#endif
}

}  // namespace drombix
