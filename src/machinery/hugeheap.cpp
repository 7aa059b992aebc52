#include "machinery/hugeheap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(MADV_HUGEPAGE)
#define DROMBIX_HUGEHEAP 1
#endif
#endif

namespace drombix {

void* heapinhugepage(std::size_t toppad) noexcept {
#ifdef DROMBIX_HUGEHEAP
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    // A block larger than any the run has freed comes from the heap's top,
    // at its start; the heap grows by the block and by the top's pad,
    // raised for this one growth so that the whole 2 MiB past the block
    // lie in the heap. Nothing of that 2 MiB is touched before the system
    // is asked: a page of it mapped on its own would make the system map
    // all of it page by page.
    constexpr std::size_t kFirst = std::size_t{1} << 20;
    (void)::mallopt(M_TOP_PAD, static_cast<int>(4 * kHuge));
    void* big = std::malloc(kFirst);
    (void)::mallopt(M_TOP_PAD, static_cast<int>(toppad));
    if (big == nullptr) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(big);
    // A block the heap mapped on its own (a process that did not raise the
    // size from which it does) is no part of the heap's top.
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (top == ~std::uintptr_t{0} || at > top || top - at < kFirst) {
        std::free(big);
        return nullptr;
    }
    // The first boundary past the block's end, where the heap wrote the
    // top's header.
    const std::uintptr_t boundary = (at + kFirst + 64 + kHuge - 1) & ~(std::uintptr_t{kHuge} - 1);
    // The block grows into the top up to the boundary (its header's 16
    // bytes before it, the length rounded to 16 as the heap rounds it), so
    // that the top, and the next block asked for, begin there. The block
    // stays taken, and its pages untouched.
    const auto lead = static_cast<std::size_t>(boundary - at);
    void* const grown = std::realloc(big, lead - sizeof(std::size_t));
    if (grown != big) {
        // Moved after all (not the heap this was written for): given back,
        // nothing asked.
        std::free(grown != nullptr ? grown : big);
        return nullptr;
    }
    void* const end = ::sbrk(0);
    if (end == reinterpret_cast<void*>(-1) || reinterpret_cast<std::uintptr_t>(end) < boundary + kHuge) {
        return nullptr;
    }
    if (::madvise(reinterpret_cast<void*>(boundary), kHuge, MADV_HUGEPAGE) != 0) return nullptr;
    return reinterpret_cast<void*>(boundary);
#else
    (void)toppad;
    return nullptr;
#endif
}

}  // namespace drombix
