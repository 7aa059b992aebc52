// Creating an output file on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/textwriter.h"

#include <cstdio>

namespace drombix {

std::FILE* createfile(const std::string& path) {
    std::FILE* fp = std::fopen(path.c_str(), "wb");
#if defined(__linux__)
    // ext4 marks a file emptied by the open (the output of an earlier run)
    // and, when it is closed, starts writing all of it out to the disk in
    // the closing thread: 0.08-0.14 s for the 1 GiB cleaned text file, an
    // eighth of a cleaning run. The mark goes with the first close of the
    // opening descriptor, so the file is written through a second one,
    // opened on the same file through /proc, and the first is closed at
    // once with nothing to write out. Without /proc, the first one serves.
    struct stat first {};
    if (fp == nullptr || ::fstat(::fileno(fp), &first) != 0 || !S_ISREG(first.st_mode)) return fp;
    char self[64];
    (void)std::snprintf(self, sizeof self, "/proc/self/fd/%d", ::fileno(fp));
    const int fd = ::open(self, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fp;
    struct stat second {};
    std::FILE* again = nullptr;
    if (::fstat(fd, &second) == 0 && second.st_dev == first.st_dev && second.st_ino == first.st_ino) {
        again = ::fdopen(fd, "wb");
    }
    if (again == nullptr) {
        (void)::close(fd);
        return fp;
    }
    (void)std::fclose(fp);
    return again;
#else
    return fp;
#endif
}

}  // namespace drombix
