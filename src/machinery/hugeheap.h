// The heap's next blocks in one huge page: for a run about to make many
// small blocks on fresh pages, one fault and one zeroing of 2 MiB cost less
// than a fault for each 4 KiB page once the blocks fill some 40 of those
// (bench/RESULTS.md, "Fresh pages").
#pragma once

#include <cstddef>

namespace drombix {

/// Makes the heap's top begin at a 2 MiB boundary and asks the system for
/// a huge page there, so that the blocks asked for next (those that no
/// freed block can take) come from it. `toppad` is the heap's top pad
/// (M_TOP_PAD) in force, which is put back. Returns the start of the 2 MiB
/// asked for, or null where nothing was asked (another C library than
/// glibc, another system than Linux, a heap that would not grow): only the
/// speed depends on it. The memory between the heap's old top and the
/// boundary, 1 to 3 MiB, stays taken, and is never touched.
void* heapinhugepage(std::size_t toppad) noexcept;

}  // namespace drombix
