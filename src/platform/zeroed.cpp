#include "platform/zeroed.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/memory.h"

namespace drombix {

namespace {
// Below this, the heap serves: the memory of a table outgrown goes to the
// next ones and to the names, where a mapping would go back to the system
// and fresh pages be taken for them.
constexpr std::size_t kMapAt = std::size_t{1} << 20;
// From this size on, a table is mapped in whole huge pages: a 2 MiB page
// is zeroed by the system in one fault, where 4 KiB pages cost one fault
// each (bench/RESULTS.md, "Fresh pages").
constexpr std::size_t kHugeAt = std::size_t{1} << 20;

std::size_t roundup(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The bytes mapped for a table of `bytes`: whole pages, whole huge pages
// from kHugeAt on.
std::size_t mapped(std::size_t bytes) {
    return bytes >= kHugeAt ? roundup(bytes, kHugePage) : roundup(bytes, kSmallPage);
}

bool mapsize(std::size_t bytes) { return kMapsPages && bytes >= kMapAt; }
}  // namespace

void* zeroedalloc(std::size_t bytes, Pages pages) {
    if (bytes == 0) bytes = 1;
    if (mapsize(bytes)) {
        const std::size_t size = mapped(bytes);
        const bool huge = bytes >= kHugeAt;
        // A huge page needs an address on a 2 MiB boundary: the mapping is
        // made larger and its ends cut off.
        const std::size_t ask = huge ? size + kHugePage : size;
        auto* p = static_cast<unsigned char*>(mapzeroed(ask));
        if (p == nullptr) throw std::bad_alloc();
        if (huge) {
            const auto at = reinterpret_cast<std::uintptr_t>(p);
            const std::size_t lead = static_cast<std::size_t>(roundup(at, kHugePage) - at);
            if (lead > 0) unmap(p, lead);
            unmap(p + lead + size, kHugePage - lead);
            p += lead;
            // The tables are also read at random, a miss of the address
            // cache for nearly every probe with 4 KiB pages, and a huge
            // page's entry covers 512 of them.
            (void)advisehuge(p, size);
        }
        // Every page of a hash table is written soon (its entries land all
        // over it), and the first access is mostly a probe: left to fault
        // in, each page would be mapped twice, once as the shared zero page
        // for the read and again for the write, with threads an address-
        // cache flush on every processor for each. One call maps them all
        // writable; a system without it leaves them to fault in.
        if (pages == Pages::now) populatepages(p, size);
        return p;
    }
    // Zeroed here rather than by calloc: calloc skips the memory fresh from
    // the system, whose first access, a probe, would then map the zero page
    // and the first write fault again. (Through operator new: a malloc
    // followed by the memset is made a calloc by the compiler.)
    void* p = ::operator new(bytes);
    std::memset(p, 0, bytes);
    return p;
}

void populate(void* p, std::size_t bytes) noexcept { populatepages(p, bytes); }

void zeroedfree(void* p, std::size_t bytes) noexcept {
    if (bytes == 0) bytes = 1;
    if (mapsize(bytes)) {
        unmap(p, mapped(bytes));
        return;
    }
    ::operator delete(p);
}

}  // namespace drombix
