#include "platform/memory.h"

// The program maps no memory of its own on Windows, and its heap has no
// options to set: the heap serves every block.
namespace drombix {

void* mapzeroed(std::size_t) noexcept { return nullptr; }
void unmap(void*, std::size_t) noexcept {}
bool advisehuge(void*, std::size_t) noexcept { return false; }
void populatepages(void*, std::size_t) noexcept {}
void setheapoption(HeapOption, std::size_t) noexcept {}
std::size_t addressspacelimit() noexcept { return 0; }
void* heapend() noexcept { return nullptr; }

}  // namespace drombix
