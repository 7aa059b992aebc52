// 64-bit offsets on 32-bit POSIX systems too: a cabinet file can be larger
// than 4 GiB.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "platform/bytestream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#include <fcntl.h>
#include <share.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace drombix {

namespace {

// Room in front of the data for pushed-back bytes, so ungetc never moves data.
constexpr std::size_t kHead = 64;

#ifdef _WIN32
int rawopen(const std::string& path) {
    int fd = -1;
    if (_sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) return -1;
    return fd;
}
bool nocabinet(int fd) {
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}
long long rawread(int fd, unsigned char* p, std::size_t n) {
    const unsigned k = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
    return _read(fd, p, k);
}
bool rawseek(int fd, std::int64_t off) { return _lseeki64(fd, off, SEEK_SET) >= 0; }
void rawclose(int fd) { (void)_close(fd); }
#else
// Opened without blocking, so that a FIFO without a writer cannot hang the
// open; reads block again once the file is known to be no FIFO.
int rawopen(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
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
// or skip forward, and without a writer it would wait for ever.
bool nocabinet(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}
long long rawread(int fd, unsigned char* p, std::size_t n) {
    ssize_t r;
    do {
        r = ::read(fd, p, n);
    } while (r < 0 && errno == EINTR);
    return r;
}
bool rawseek(int fd, std::int64_t off) { return ::lseek(fd, static_cast<off_t>(off), SEEK_SET) >= 0; }
void rawclose(int fd) { (void)::close(fd); }
#endif

}  // namespace

ByteStream::ByteStream(std::size_t block)
    : cap_(std::max(block, kMinBlock)), buf_(new unsigned char[kHead + cap_ + kSlack]()) {
    lo_ = beg_ = end_ = kHead;
    bufoff_ = -static_cast<std::int64_t>(kHead);
}

ByteStream::~ByteStream() { close(); }

bool ByteStream::open(const std::string& path) {
    close();
    const int fd = rawopen(path);
    if (fd < 0) return false;
    // Opening a directory for reading succeeds on POSIX; it is no cabinet
    // file, and neither is a FIFO.
    if (nocabinet(fd)) {
        rawclose(fd);
        return false;
    }
    fd_ = fd;
    lo_ = beg_ = end_ = kHead;
    bufoff_ = -static_cast<std::int64_t>(kHead);
    needseek_ = patched_ = eof_ = err_ = atend_ = false;
    return true;
}

void ByteStream::close() {
    if (fd_ < 0) return;
    rawclose(fd_);
    fd_ = -1;
}

void ByteStream::refill() {
    const std::size_t keep = end_ - beg_;
    if (beg_ != kHead) {
        std::memmove(buf_.get() + kHead, buf_.get() + beg_, keep);
        lo_ = kHead + (lo_ > beg_ ? lo_ - beg_ : 0);
        bufoff_ += static_cast<std::int64_t>(beg_) - static_cast<std::int64_t>(kHead);
        beg_ = kHead;
        end_ = kHead + keep;
    }
    if (atend_ || err_ || fd_ < 0) return;
    if (needseek_) {
        needseek_ = false;
        if (!rawseek(fd_, bufoff_ + static_cast<std::int64_t>(end_))) {
            err_ = true;
            return;
        }
    }
    const long long r = rawread(fd_, buf_.get() + end_, kHead + cap_ - end_);
    if (r < 0) {
        err_ = true;
    } else if (r == 0) {
        atend_ = true;
    } else {
        end_ += static_cast<std::size_t>(r);
    }
}

int ByteStream::slowgetc() {
    refill();
    if (beg_ < end_) return buf_[beg_++];
    if (!err_) eof_ = true;
    return kEof;
}

void ByteStream::ungetc(int c) {
    if (c == kEof || beg_ == 0) return;
    --beg_;
    const auto b = static_cast<unsigned char>(c);
    // Pushing back the byte just read only steps back; another byte is
    // written over the block, which then no longer mirrors the file.
    if (beg_ < lo_ || buf_[beg_] != b) {
        buf_[beg_] = b;
        patched_ = true;
    }
    eof_ = false;
}

std::size_t ByteStream::getline(char* buf, std::size_t size) {
    if (size == 0) return 0;
    std::size_t n = 0;
    while (n + 1 < size) {
        if (beg_ == end_) {
            refill();
            if (beg_ == end_) {
                if (!err_) eof_ = true;
                break;
            }
        }
        std::size_t k = std::min(end_ - beg_, size - 1 - n);
        const unsigned char* p = buf_.get() + beg_;
        const void* nl = std::memchr(p, '\n', k);
        if (nl != nullptr) k = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - p) + 1;
        std::memcpy(buf + n, p, k);
        n += k;
        beg_ += k;
        if (nl != nullptr) break;
    }
    buf[n] = '\0';
    return n;
}

void ByteStream::seek(std::int64_t offset) {
    if (offset < 0) return;
    eof_ = false;
    atend_ = false;
    // Served from the block when the offset falls in it and the block still
    // holds the file's own bytes; that is the case for every look-ahead.
    if (!patched_ && offset >= bufoff_ + static_cast<std::int64_t>(lo_) &&
        offset <= bufoff_ + static_cast<std::int64_t>(end_)) {
        beg_ = static_cast<std::size_t>(offset - bufoff_);
        return;
    }
    patched_ = false;
    lo_ = beg_ = end_ = kHead;
    bufoff_ = offset - static_cast<std::int64_t>(kHead);
    needseek_ = true;
}

std::size_t ByteStream::fill(std::size_t want) {
    want = std::min(want, cap_);
    while (end_ - beg_ < want && !atend_ && !err_ && fd_ >= 0) refill();
    return end_ - beg_;
}

}  // namespace drombix
