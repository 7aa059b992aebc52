#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform/outputdir.h"

namespace drombix {

OutputDir::~OutputDir() { close(); }

void OutputDir::close() noexcept {
    if (fd_ >= 0) (void)::close(fd_);
    fd_ = -1;
    open_ = false;
}

int OutputDir::open(const std::string& path, bool) {
    close();
    path_ = path;
    // Only a place to name files in: a folder the user may write but not
    // list serves as well.
#ifdef O_PATH
    fd_ = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    fd_ = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (fd_ < 0) return errno;
    open_ = true;
    return 0;
}

int OutputDir::make(const OutputDir& parent, const std::string& name) {
    close();
    path_ = parent.pathof(name) + "/";
    if (::mkdirat(parent.fd(), name.c_str(), 0777) != 0) return errno;
    fd_ = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return errno;
    open_ = true;
    return 0;
}

namespace {

bool dots(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// Only calls a signal handler may make: the entries are read with the
// system call itself on Linux, into a buffer on the stack.
void removeat(int at, const char* name, int depth) noexcept {
    if (::unlinkat(at, name, AT_REMOVEDIR) == 0) return;
    if (errno == ENOTDIR) {
        (void)::unlinkat(at, name, 0);
        return;
    }
    if (errno != ENOTEMPTY && errno != EEXIST) return;
    if (depth >= 128) return;
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) (void)::unlinkat(at, name, 0);
        return;
    }
    // Entries removed while the folder is read may hide others: a second
    // reading from the start finds them.
    for (int pass = 0; pass < 4; ++pass) {
        bool any = false;
#ifdef __linux__
        alignas(8) char buf[2048];
        (void)::lseek(fd, 0, SEEK_SET);
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                // struct linux_dirent64: inode, offset, record length, type, name.
                const char* rec = buf + off;
                unsigned short reclen = 0;
                std::memcpy(&reclen, rec + 16, sizeof reclen);
                const auto type = static_cast<unsigned char>(rec[18]);
                const char* entry = rec + 19;
                off += reclen;
                if (dots(entry)) continue;
                any = true;
                if (type == DT_DIR || type == DT_UNKNOWN) {
                    removeat(fd, entry, depth + 1);
                } else {
                    (void)::unlinkat(fd, entry, 0);
                }
            }
        }
#else
        const int again = ::dup(fd);
        DIR* d = again >= 0 ? ::fdopendir(again) : nullptr;
        if (d == nullptr) {
            if (again >= 0) (void)::close(again);
            break;
        }
        ::rewinddir(d);
        while (const struct dirent* e = ::readdir(d)) {
            if (dots(e->d_name)) continue;
            any = true;
            removeat(fd, e->d_name, depth + 1);
        }
        (void)::closedir(d);
#endif
        if (!any || ::unlinkat(at, name, AT_REMOVEDIR) == 0) break;
    }
    (void)::close(fd);
    (void)::unlinkat(at, name, AT_REMOVEDIR);
}

}  // namespace

void removetree(int dirfd, const char* name) noexcept {
    const int saved = errno;
    removeat(dirfd >= 0 ? dirfd : AT_FDCWD, name, 0);
    errno = saved;
}

}  // namespace drombix
