/*
 * Reads a regular file at given offsets through a handle of its own, leaving the system calls to
 * randsys; handle_ is null while nothing is open.
 */
#include "platform/randfile.h"

#include "platform/randsys.h"

namespace drombix {

RandomFile::~RandomFile() { close(); }

bool RandomFile::openfd(int fd) {
    // The earlier file is closed first, so a failed open leaves the object closed.
    close();
    void* const h = randsys::duplicate(fd);
    return h != nullptr && keep(h);
}

bool RandomFile::keep(void* h) {
    std::uint64_t size = 0;
    if (!randsys::regularsize(h, size)) {
        // keep() owns h from the call on, so a refused handle is closed here.
        randsys::closehandle(h);
        return false;
    }
    size_ = size;
    handle_ = h;
    return true;
}

void RandomFile::close() {
    if (handle_ == nullptr) return;
    randsys::closehandle(handle_);
    handle_ = nullptr;
    size_ = 0;
}

long long RandomFile::readat(std::uint64_t off, void* dst, std::size_t n) const {
    if (handle_ == nullptr) return -1;
    auto* p = static_cast<unsigned char*>(dst);
    std::size_t got = 0;
    while (got < n) {
        // One read may return less than asked, so the loop goes on until n bytes or the end. With
        // 10 bytes asked at offset 100 of a 106-byte file, a read of 6 and then one of 0 give 6.
        const long long r = randsys::readsome(handle_, off + got, p + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

}  // namespace drombix
