#include "cabinet/source.h"

#include <cerrno>

#include "platform/ioerror.h"

namespace drombix::cabinet {

bool FileSource::openfd(int fd, const std::string& path) {
    path_ = path;
    return file_.openfd(fd);
}

bool FileSource::readat(std::uint64_t off, void* dst, std::size_t n) const {
    if (off > file_.size() || n > file_.size() - off) return false;
    const long long got = file_.readat(off, dst, n);
    if (got < 0) throw IoError(IoStep::read, path_, errno);
    // A file that shrank under the reader: what is gone is missing, no error.
    return static_cast<std::size_t>(got) == n;
}

}  // namespace drombix::cabinet
