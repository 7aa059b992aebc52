// The system's memory calls: anonymous mappings and the advice on their
// pages, and the options of the C library's heap. Where the system lacks
// one of them it does nothing, or says so, and only the speed differs.
#pragma once

#include <cstddef>

namespace drombix {

/// Whether anonymous mappings are made here: zeroed pages that the system
/// takes only as they are first touched.
#if defined(__unix__) || defined(__APPLE__)
inline constexpr bool kMapsPages = true;
#else
inline constexpr bool kMapsPages = false;
#endif

/// Whether the heap's options can be set (glibc's mallopt, on Linux).
#if defined(__linux__) && defined(__GLIBC__)
inline constexpr bool kTunableHeap = true;
#else
inline constexpr bool kTunableHeap = false;
#endif

/// A size of a small page and of a huge one, for rounding.
inline constexpr std::size_t kSmallPage = std::size_t{4} << 10;
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

/// `bytes` of zeroed memory mapped from the system, readable and writable;
/// null when the system gives none (or kMapsPages is false).
void* mapzeroed(std::size_t bytes) noexcept;
/// Gives back `bytes` at `p`, which mapzeroed() or a part of its mapping gave.
void unmap(void* p, std::size_t bytes) noexcept;
/// Asks for huge pages for the mapped memory at `p`; false where the
/// system has none to give or refuses.
bool advisehuge(void* p, std::size_t bytes) noexcept;
/// Maps the whole small pages of `bytes` at `p`, writable, in one call
/// rather than a fault each as they are first written, where the system
/// can; elsewhere does nothing.
void populatepages(void* p, std::size_t bytes) noexcept;

/// The heap's options.
enum class HeapOption {
    mmapthreshold,  ///< blocks from this size up are mappings of their own
    trimthreshold,  ///< the heap's top is given back past this much free
    toppad,         ///< room the heap takes beyond each block it grows for
    arenas,         ///< the most arenas the heap keeps for its threads
};
/// Sets one of the heap's options where kTunableHeap; elsewhere nothing.
void setheapoption(HeapOption option, std::size_t value) noexcept;
/// The limit on the process's address space (ulimit -v) in bytes; 0 when
/// there is none, or the system has no such limit.
std::size_t addressspacelimit() noexcept;
/// The end of the heap's top, where kTunableHeap and the system says;
/// else null.
void* heapend() noexcept;

}  // namespace drombix
