/*
 * Reads a regular file with pread, which takes the offset as an argument and leaves the file
 * position alone. open() and openfd() first let go of the file held before, then pass a new
 * descriptor to keep(), which stores it with its size or closes it.
 */
#ifndef _FILE_OFFSET_BITS
// Has to come before the first system header, or off_t may be 32 bits wide.
#define _FILE_OFFSET_BITS 64
#endif

#include "platform/randfile.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace drombix {

namespace {
// The descriptor is kept as descriptor + 1, so that a null pointer means closed.
int fdof(void* h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1; }
void* handleof(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1); }
}  // namespace

RandomFile::~RandomFile() { close(); }

bool RandomFile::open(const std::string& path) {
    close();
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; keep() then turns
        // the FIFO away.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    return keep(handleof(fd));
}

bool RandomFile::openfd(int fd) {
    close();
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    return keep(handleof(own));
}

bool RandomFile::keep(void* h) {
    const int fd = fdof(h);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        (void)::close(fd);
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    handle_ = h;
    return true;
}

void RandomFile::close() {
    if (handle_ == nullptr) return;
    (void)::close(fdof(handle_));
    handle_ = nullptr;
    size_ = 0;
}

long long RandomFile::readat(std::uint64_t off, void* dst, std::size_t n) const {
    if (handle_ == nullptr) return -1;
    auto* p = static_cast<unsigned char*>(dst);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fdof(handle_), p + got, n - got, static_cast<off_t>(off + got));
        // A signal before any byte arrived is no error: the same range is asked for again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

}  // namespace drombix
