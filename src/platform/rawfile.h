// The calls a ByteStream reads its file through, on a C runtime descriptor:
// the system's half of bytestream.cpp (rawfile_posix.cpp, rawfile_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drombix {

/// Opens `path` for reading; -1 when it cannot be.
int rawopen(const std::string& path);
/// True when `fd` reads something that is no cabinet file: a directory,
/// and on POSIX systems a FIFO, a socket or a device.
bool nocabinet(int fd);
/// The size of the regular file `fd` reads; -1 for anything else.
std::int64_t regularsize(int fd);
/// One read of up to `n` bytes: how many, 0 at the end, -1 on an error.
long long rawread(int fd, unsigned char* p, std::size_t n);
/// Moves the descriptor's offset to `off`; false on an error.
bool rawseek(int fd, std::int64_t off);
void rawclose(int fd);

}  // namespace drombix
