// 64-bit offsets on 32-bit POSIX systems too: a cabinet file can be larger
// than 4 GiB.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "platform/rawfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/retry.h"

namespace drombix {

// Opened without blocking, so that a FIFO without a writer cannot hang the
// open; reads block again once the file is known to be no FIFO.
int rawopen(const std::string& path) {
    const int fd = retryintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            (void)::close(fd);
            return -1;
        }
    }
    return fd;
}
// A FIFO is refused like a directory: it cannot go back for the look-ahead
// or skip forward, and without a writer it would wait for ever. A device
// is no file either: /dev/zero or a terminal never ends, and a disk is
// read through the file of its image.
bool nocabinet(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
                                     S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}
std::int64_t regularsize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}
long long rawread(int fd, unsigned char* p, std::size_t n) {
    return retryintr([&] { return ::read(fd, p, n); });
}
bool rawseek(int fd, std::int64_t off) { return ::lseek(fd, static_cast<off_t>(off), SEEK_SET) >= 0; }
void rawclose(int fd) { (void)::close(fd); }

}  // namespace drombix
