#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/cleanup.h"
#include "platform/outputfile.h"
#include "platform/retry.h"

namespace drombix {

std::string tempname(const std::string& path, long pid, unsigned attempt);

namespace {
void closefd(int& fd) {
    if (fd >= 0) (void)::close(fd);
    fd = -1;
}

// What may be moved over or aside: a file or a link (replaced, never
// followed). Anything else in an output's place (a folder, a device, a
// FIFO, a socket) is the user's or another program's, whatever its name.
bool replaceable(mode_t mode) { return S_ISREG(mode) || S_ISLNK(mode); }

int refusal(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EEXIST; }
}  // namespace

void removefile(const OutputDir& dir, const std::string& name) noexcept {
    (void)::unlinkat(dir.fd(), name.c_str(), 0);
}

bool leadsto(const OutputDir& dir, const std::string& name, const FileId& input) {
    struct stat st {};
    if (!input.valid || ::fstatat(dir.fd(), name.c_str(), &st, 0) != 0) return false;
    return static_cast<std::uint64_t>(st.st_dev) == input.dev && static_cast<std::uint64_t>(st.st_ino) == input.ino;
}

// Moves the temporary file over the output's name; true in `swapped` when
// the file replaced is now under the temporary name, to be removed by the
// caller, and its size in `size`. A rename over a large earlier file frees
// the old file in the renaming thread, and ext4 starts writing the new one
// out there; Linux swaps the two names instead, at once, and the old file,
// freed by its removal, is removed on a thread of its own while the run
// goes on (bench/RESULTS.md, "Removing a replaced file"). What the swap
// brought back is looked at: a folder or a device made in the name's place
// meanwhile goes back, refused.
bool OutputFile::moveover(bool& swapped, std::int64_t& size) {
    swapped = false;
    size = 0;
    const int at = dir_->fd();
    struct stat st {};
    if (::fstatat(at, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!replaceable(st.st_mode)) {
            errno = refusal(st.st_mode);
            return false;
        }
#if defined(__linux__) && defined(RENAME_EXCHANGE)
        if (::renameat2(at, temp_.c_str(), at, name_.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat back {};
            if (::fstatat(at, temp_.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0 && !replaceable(back.st_mode)) {
                (void)::renameat2(at, temp_.c_str(), at, name_.c_str(), RENAME_EXCHANGE);
                errno = refusal(back.st_mode);
                return false;
            }
            swapped = true;
            size = static_cast<std::int64_t>(back.st_size);
            return true;
        }
#endif
    }
    return ::renameat(at, temp_.c_str(), at, name_.c_str()) == 0;
}

bool OutputFile::create(const OutputDir& dir, const std::string& name, const std::string& shown) {
    discard();
    dir_ = &dir;
    name_ = name;
    path_ = shown;
    closed_ = false;
    if (name.empty()) {
        // The path names a folder.
        errno = EISDIR;
        return false;
    }
    const int at = dir.fd();
    // What opening the output itself would refuse is refused here too,
    // before the prompt: a folder of that name, a file the user may not
    // write.
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (S_ISREG(st.st_mode) && ::faccessat(at, name.c_str(), W_OK, AT_EACCESS) != 0) return false;
        if (S_ISCHR(st.st_mode)) {
            // A device (/dev/null) is the output itself: written, never replaced.
            fd_ = ::openat(at, name.c_str(), O_WRONLY | O_CLOEXEC);
            return fd_ >= 0;
        }
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_ = tempname(name, static_cast<long>(::getpid()), attempt);
        // Read and write: the passes that read the cleaned text back read
        // it through this file.
        fd_ = ::openat(at, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int code = errno;
        temp_.clear();
        errno = code;
        return false;
    }
    token_ = notetemp(at, temp_);
    return true;
}

bool OutputFile::writeall(const char* p, std::size_t n) const {
    while (n > 0) {
        const ssize_t k = retryintr([&] { return ::write(fd_, p, n); });
        if (k < 0) return false;
        if (k == 0) {
            errno = EIO;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool OutputFile::finish(bool keepread) {
    if (fd_ < 0) return true;
    // The file replaced keeps its permission bits.
    struct stat st {};
    if (!temp_.empty() && ::fstatat(dir_->fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
        (void)::fchmod(fd_, st.st_mode & 07777);
    }
    if (keepread) {
        readfd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
        if (readfd_ < 0) return false;
    }
    const int fd = fd_;
    fd_ = -1;
    closed_ = true;
    return ::close(fd) == 0 || errno == EINTR;
}

void OutputFile::discard() noexcept {
    closefd(fd_);
    closefd(readfd_);
    if (!temp_.empty()) (void)::unlinkat(dir_->fd(), temp_.c_str(), 0);
    forgettemp(token_);
    token_ = -1;
    temp_.clear();
    closed_ = false;
}

void OutputFile::leaveempty() {
    closefd(fd_);
    closefd(readfd_);
    struct stat st {};
    const int at = temp_.empty() ? -1 : dir_->fd();
    // link() never replaces a name, so a file made meanwhile stays too.
    if (!temp_.empty() && ::fstatat(at, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        ::linkat(at, temp_.c_str(), at, name_.c_str(), 0) != 0 && errno != EEXIST) {
        // A file system without hard links.
        if (::renameat(at, temp_.c_str(), at, name_.c_str()) == 0) temp_.clear();
    }
    discard();
}

}  // namespace drombix
