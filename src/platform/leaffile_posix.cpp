#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/leaffile.h"

namespace drombix {

int makefolderin(const OutputDir& root, const std::string& rel) {
    return ::mkdirat(root.fd(), rel.c_str(), 0777) == 0 ? 0 : errno;
}

bool LeafFile::create(const OutputDir& root, const std::string& rel) {
    (void)close();
    fd_ = ::openat(root.fd(), rel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    return fd_ >= 0;
}

bool LeafFile::append(const OutputDir& root, const std::string& rel) {
    (void)close();
    fd_ = ::openat(root.fd(), rel.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    return fd_ >= 0;
}

bool LeafFile::write(const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd_, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (k == 0) {
            errno = EIO;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool LeafFile::settime(std::int64_t utc) {
    struct timespec t[2];
    t[0].tv_sec = 0;
    t[0].tv_nsec = UTIME_OMIT;
    t[1].tv_sec = static_cast<time_t>(utc);
    t[1].tv_nsec = 0;
    return ::futimens(fd_, t) == 0;
}

bool LeafFile::close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace drombix
