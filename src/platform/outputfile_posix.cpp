#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/cleanup.h"
#include "platform/outputfile.h"

namespace drombix {

std::string tempname(const std::string& path, long pid, unsigned attempt);

namespace {
void closefd(int& fd) {
    if (fd >= 0) (void)::close(fd);
    fd = -1;
}
}  // namespace

void removefile(const std::string& path) noexcept { (void)::unlink(path.c_str()); }

// Moves `temp` over `path`; true in `swapped` when the file replaced is
// now under the name `temp`, to be removed by the caller, and its size in
// `size`. A rename over a large earlier file frees the old file in the
// renaming thread, and ext4 starts writing the new one out there; Linux
// swaps the two names instead, at once, and the old file, freed by its
// removal, is removed on a thread of its own while the run goes on
// (bench/RESULTS.md, "Removing a replaced file").
bool moveover(const std::string& temp, const std::string& path, bool& swapped, std::int64_t& size) {
    swapped = false;
    size = 0;
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 &&
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        swapped = true;
        size = static_cast<std::int64_t>(st.st_size);
        return true;
    }
#endif
    return ::rename(temp.c_str(), path.c_str()) == 0;
}

bool OutputFile::create(const std::string& path) {
    discard();
    path_ = path;
    closed_ = false;
    // What opening the output itself would refuse is refused here too,
    // before the prompt: a folder of that name, a file the user may not
    // write.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
        if (S_ISCHR(st.st_mode)) {
            // A device (/dev/null) is the output itself: written, never replaced.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            return fd_ >= 0;
        }
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_ = tempname(path, static_cast<long>(::getpid()), attempt);
        // Read and write: the passes that read the cleaned text back read
        // it through this file.
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int code = errno;
        temp_.clear();
        errno = code;
        return false;
    }
    token_ = notetemp(temp_);
    return true;
}

bool OutputFile::writeall(const char* p, std::size_t n) const {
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

bool OutputFile::finish(bool keepread) {
    if (fd_ < 0) return true;
    // The file replaced keeps its permission bits.
    struct stat st {};
    if (!temp_.empty() && ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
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
    if (!temp_.empty()) (void)::unlink(temp_.c_str());
    forgettemp(token_);
    token_ = -1;
    temp_.clear();
    closed_ = false;
}

void OutputFile::leaveempty() {
    closefd(fd_);
    closefd(readfd_);
    struct stat st {};
    // link() never replaces a name, so a file made meanwhile stays too.
    if (!temp_.empty() && ::lstat(path_.c_str(), &st) != 0 && errno == ENOENT &&
        ::link(temp_.c_str(), path_.c_str()) != 0 && errno != EEXIST) {
        // A file system without hard links.
        if (::rename(temp_.c_str(), path_.c_str()) == 0) temp_.clear();
    }
    discard();
}

}  // namespace drombix
