// The system's half of RandomFile (randfile_posix.cpp, randfile_win32.cpp):
// a handle is a descriptor or a Windows handle behind a pointer, null for
// none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drombix::randsys {

/// A handle of its own reading what the descriptor `fd` reads; null if
/// none can be had.
void* duplicate(int fd);
/// True when `h` reads a regular file, whose size is then in `size`.
bool regularsize(void* h, std::uint64_t& size);
void closehandle(void* h);
/// One read of up to `n` bytes at `off`: how many were read, 0 at the end
/// of the file, -1 on an error.
long long readsome(void* h, std::uint64_t off, void* dst, std::size_t n);

}  // namespace drombix::randsys
