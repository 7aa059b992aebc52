#include "machinery/zeroed.h"

#include <cstdlib>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define DROMBIX_MMAP 1
#endif

namespace drombix {

namespace {
// Below this, the heap serves: small tables are many (one per list that
// grows past a few names) and a mapping of their own would waste a page.
constexpr std::size_t kMapAt = std::size_t{1} << 20;
}  // namespace

void* zeroedalloc(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
#ifdef DROMBIX_MMAP
    if (bytes >= kMapAt) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        // The tables are read at random, a miss of the address cache for
        // nearly every probe with 4 KiB pages: huge pages took 3-5% off
        // building each list of the corpus of 1 000 000 distinct names.
        (void)::madvise(p, bytes, MADV_HUGEPAGE);
#endif
        return p;
    }
#endif
    void* p = std::calloc(bytes, 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void zeroedfree(void* p, std::size_t bytes) noexcept {
    if (bytes == 0) bytes = 1;
#ifdef DROMBIX_MMAP
    if (bytes >= kMapAt) {
        (void)::munmap(p, bytes);
        return;
    }
#endif
    std::free(p);
}

}  // namespace drombix
