/*
 * Implements the randsys calls on POSIX descriptors, passed around as opaque pointers.
 */
#ifndef _FILE_OFFSET_BITS
// Defined before the first include, so that off_t has 64 bits on 32-bit systems too.
#define _FILE_OFFSET_BITS 64
#endif

#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/randsys.h"
#include "platform/retry.h"

namespace drombix::randsys {

namespace {
// The descriptor is kept as descriptor + 1, so that a null pointer means closed.
int fdof(void* h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1; }
// Descriptor 0 is valid and becomes pointer value 1; a failed call's -1 becomes null.
void* handleof(int fd) { return fd < 0 ? nullptr : reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1); }
}  // namespace

// The duplicate shares the caller's file position, which does no harm because pread() neither uses
// nor moves it.
void* duplicate(int fd) { return handleof(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

bool regularsize(void* h, std::uint64_t& size) {
    struct stat st {};
    if (::fstat(fdof(h), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void closehandle(void* h) { (void)::close(fdof(h)); }

long long readsome(void* h, std::uint64_t off, void* dst, std::size_t n) {
    return retryintr([&] { return ::pread(fdof(h), dst, n, static_cast<off_t>(off)); });
}

}  // namespace drombix::randsys
