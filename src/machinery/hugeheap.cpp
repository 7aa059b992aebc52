#include "machinery/hugeheap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/memory.h"

namespace drombix {

void* heapinhugepage(std::size_t toppad) noexcept {
    if (!kTunableHeap) return nullptr;
    constexpr std::size_t kHuge = kHugePage;
    // A block larger than any the run has freed comes from the heap's top,
    // at its start; the heap grows by the block and by the top's pad,
    // raised for this one growth so that the whole 2 MiB past the block
    // lie in the heap. Nothing of that 2 MiB is touched before the system
    // is asked: a page of it mapped on its own would make the system map
    // all of it page by page.
    constexpr std::size_t kFirst = std::size_t{1} << 20;
    setheapoption(HeapOption::toppad, 4 * kHuge);
    void* big = std::malloc(kFirst);
    setheapoption(HeapOption::toppad, toppad);
    if (big == nullptr) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(big);
    // A block the heap mapped on its own (a process that did not raise the
    // size from which it does) is no part of the heap's top.
    const auto top = reinterpret_cast<std::uintptr_t>(heapend());
    if (top == 0 || at > top || top - at < kFirst) {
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
    void* const end = heapend();
    if (end == nullptr || reinterpret_cast<std::uintptr_t>(end) < boundary + kHuge) return nullptr;
    if (!advisehuge(reinterpret_cast<void*>(boundary), kHuge)) return nullptr;
    return reinterpret_cast<void*>(boundary);
}

}  // namespace drombix
