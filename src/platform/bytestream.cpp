#include "platform/bytestream.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>

#include "platform/rawfile.h"
#include "platform/worker.h"
#include "platform/zeroed.h"

namespace drombix {

namespace {

// Where the data of a stream just opened or repositioned begins.
constexpr std::size_t kHead = 0;
// Where a new block's data begins: the unread bytes of the last one, fewer
// than kMinBlock, are carried in front of it.
constexpr std::size_t kFront = kHead + ByteStream::kMinBlock;

// Reads at an absolute offset, moving the system's offset `pos` only when
// it is elsewhere: a positioned read needs no seek of the caller's.
long long readfrom(int fd, std::int64_t& pos, std::int64_t off, unsigned char* dst, std::size_t n) {
    if (pos != off) {
        if (!rawseek(fd, off)) return -1;
        pos = off;
    }
    const long long r = rawread(fd, dst, n);
    if (r > 0) pos += r;
    return r;
}

}  // namespace

// The read-ahead: the caller asks for one read at a time and takes its
// result before asking again. Reading the next block on a thread of its own
// takes the kernel's copy, a large share of a cleaning run, off the
// cleaning side.
struct ByteStream::Ahead {
    // Not zeroed: only the bytes read into it are looked at.
    explicit Ahead(std::size_t n, Block block) : size(n), spare(std::move(block)) {}

    std::size_t size;
    Block spare;                             // the block the thread fills
    bool pending = false;                    // the caller's: a read asked for, result not taken
    std::mutex m;
    std::condition_variable cv;
    bool asked = false;                      // set by the caller, cleared by the thread when `got` is in
    bool stop = false;
    std::int64_t off = 0;
    unsigned char* dst = nullptr;
    std::size_t len = 0;
    long long got = 0;
    int code = 0;                            // errno of a failed read
    bool nothread = false;                   // no thread could be started: reads are the caller's
    int fresh = 2;                           // the thread's: blocks not yet read into
    Worker th;
};

namespace {

// A read of the stream's: from the source when there is one.
long long readfrom(ByteSource* src, int fd, std::int64_t& pos, std::int64_t off, unsigned char* dst, std::size_t n) {
    if (src != nullptr) return src->readat(off, dst, n);
    return readfrom(fd, pos, off, dst, n);
}

void aheadloop(ByteStream::Ahead& a, ByteSource* src, int fd, std::int64_t& pos) {
    std::unique_lock<std::mutex> lk(a.m);
    for (;;) {
        a.cv.wait(lk, [&a] { return a.asked || a.stop; });
        if (a.stop) return;
        const std::int64_t off = a.off;
        unsigned char* const dst = a.dst;
        const std::size_t len = a.len;
        lk.unlock();
        // The pages of each block, untouched before its first read, are
        // mapped in one call rather than by a fault each in the kernel's
        // copy: the first read is what the caller waits for.
        if (a.fresh > 0) {
            --a.fresh;
            populate(dst, len);
        }
        const long long r = readfrom(src, fd, pos, off, dst, len);
        lk.lock();
        a.got = r;
        a.code = r < 0 ? errno : 0;
        a.asked = false;
        a.cv.notify_all();
    }
}

void ask(ByteStream::Ahead& a, std::int64_t off, unsigned char* dst, std::size_t len) {
    {
        std::lock_guard<std::mutex> lk(a.m);
        a.off = off;
        a.dst = dst;
        a.len = len;
        a.asked = true;
    }
    a.cv.notify_all();
    a.pending = true;
}

long long collect(ByteStream::Ahead& a) {
    std::unique_lock<std::mutex> lk(a.m);
    a.cv.wait(lk, [&a] { return !a.asked; });
    a.pending = false;
    return a.got;
}

}  // namespace

// The block is made at the open, sized to the file.
ByteStream::ByteStream(std::size_t block) : cap_(std::max(block, kMinBlock)), blk_(cap_) {
    lo_ = beg_ = end_ = kHead;
    bufoff_ = -static_cast<std::int64_t>(kHead);
}

ByteStream::~ByteStream() { close(); }

bool ByteStream::open(const std::string& path) {
    close();
    const int fd = rawopen(path);
    if (fd < 0) return false;
    return adopt(fd);
}

bool ByteStream::adopt(int fd) {
    close();
    if (fd < 0) return false;
    // Opening a directory for reading succeeds on POSIX; it is no cabinet
    // file, and neither is a FIFO.
    if (nocabinet(fd)) {
        rawclose(fd);
        return false;
    }
    // A descriptor handed over may stand anywhere; a device cannot seek,
    // and is read from where it stands.
    (void)rawseek(fd, 0);
    fd_ = fd;
    fdpos_ = 0;
    lo_ = beg_ = end_ = kHead;
    bufoff_ = -static_cast<std::int64_t>(kHead);
    eof_ = err_ = atend_ = false;
    // A regular file smaller than a block is read into a block of its own
    // size: a small file then touches no more memory than it fills. Should
    // it grow meanwhile, the rest is read in blocks of that size too.
    const std::int64_t size = regularsize(fd);
    blk_ = cap_;
    if (size >= 0 && static_cast<std::uint64_t>(size) < cap_) {
        blk_ = std::max(static_cast<std::size_t>(size), kMinBlock);
    }
    // Only a regular file larger than a block is read ahead (a device could
    // wait for input that the caller never asks for), and only with a
    // second processor for the thread: on one, the copies cost the same
    // time on either thread. On two, the read-ahead still pays: the copy
    // and the cleaning overlap.
    makeblocks(size > static_cast<std::int64_t>(blk_) && usableprocessors() > 1);
    return true;
}

void ByteStream::makeblocks(bool ahead) {
    const std::size_t room = kFront + blk_ + kSlack;
    if (room_ < room) {
        // Not zeroed: only the bytes read into it are looked at, and a
        // block's pages are touched only as the file fills them.
        buf_.reset();
        room_ = 0;
        buf_ = Block(new unsigned char[room], BlockFree{true});
        room_ = room;
    }
    if (ahead) {
        // The two blocks trade places: both are of the stream's buffer size.
        if (ahead_ == nullptr || ahead_->size != room_) {
            ahead_.reset();
            ahead_.reset(new Ahead(room_, Block(new unsigned char[room_], BlockFree{true})));
        }
    } else {
        ahead_.reset();
    }
}

void ByteStream::adopt(ByteSource& src) {
    close();
    src_ = &src;
    fdpos_ = 0;
    lo_ = beg_ = end_ = kHead;
    bufoff_ = -static_cast<std::int64_t>(kHead);
    eof_ = err_ = atend_ = false;
    blk_ = cap_;
    makeblocks(usableprocessors() > 1);
}

// The two blocks in one mapping of two huge pages where the system gives
// them, each zeroed by one fault rather than by 256 (the first one is what
// the caller waits for); those of the heap stay where that cannot be had.
void ByteStream::mapblocks() {
    constexpr std::size_t kHalf = std::size_t{2} << 20;
    if (room_ > kHalf || blocks_.size() != 0) return;
    try {
        ZeroedArray<unsigned char>(2 * kHalf).swap(blocks_);
    } catch (const std::bad_alloc&) {
        return;
    }
    buf_ = Block(blocks_.begin(), BlockFree{false});
    ahead_->spare = Block(blocks_.begin() + kHalf, BlockFree{false});
}

void ByteStream::beginread(bool mapped) {
    if (ahead_ == nullptr || ahead_->pending || !isopen() || tell() != 0 || end_ != beg_) return;
    if (mapped) mapblocks();
    if (startahead()) ask(*ahead_, 0, ahead_->spare.get() + kFront, blk_);
}

bool ByteStream::startahead() {
    Ahead& a = *ahead_;
    if (!a.th.joinable() && !a.nothread) {
        const int fd = fd_;
        ByteSource* const src = src_;
        std::int64_t& fdpos = fdpos_;
        try {
            a.th.start([&a, src, fd, &fdpos] { aheadloop(a, src, fd, fdpos); });
        } catch (const std::exception&) {
            // No thread to be had: every block is read here, the same bytes.
            a.nothread = true;
        }
    }
    return !a.nothread;
}

void ByteStream::close() {
    if (!isopen()) return;
    if (ahead_ != nullptr) {
        Ahead& a = *ahead_;
        if (a.pending) (void)collect(a);
        if (a.th.joinable()) {
            {
                std::lock_guard<std::mutex> lk(a.m);
                a.stop = true;
            }
            a.cv.notify_all();
            a.th.join();
            a.stop = false;
        }
    }
    if (fd_ >= 0) rawclose(fd_);
    fd_ = -1;
    src_ = nullptr;
    // The blocks go back to the heap for what the run does next (a small
    // file's lists are built right after on this thread): nothing is read
    // any more, and the next open makes them anew. What was buffered and
    // not read is dropped; the offset stays.
    bufoff_ += static_cast<std::int64_t>(beg_) - static_cast<std::int64_t>(kHead);
    lo_ = beg_ = end_ = kHead;
    buf_.reset();
    room_ = 0;
    ahead_.reset();
    ZeroedArray<unsigned char>().swap(blocks_);
}

long long ByteStream::readat(std::int64_t off, unsigned char* dst, std::size_t n) {
    if (ahead_ == nullptr) return readfrom(src_, fd_, fdpos_, off, dst, n);
    Ahead& a = *ahead_;
    if (a.pending) (void)collect(a);
    if (!startahead()) {
        const long long r = readfrom(src_, fd_, fdpos_, off, dst, n);
        a.code = r < 0 ? errno : 0;
        return r;
    }
    ask(a, off, dst, n);
    return collect(a);
}

void ByteStream::refillhere() {
    const std::size_t keep = end_ - beg_;
    if (beg_ != kHead) {
        std::memmove(buf_.get() + kHead, buf_.get() + beg_, keep);
        lo_ = kHead + (lo_ > beg_ ? lo_ - beg_ : 0);
        bufoff_ += static_cast<std::int64_t>(beg_) - static_cast<std::int64_t>(kHead);
        beg_ = kHead;
        end_ = kHead + keep;
    }
    if (atend_ || err_ || !isopen()) return;
    const long long r = readat(bufoff_ + static_cast<std::int64_t>(end_), buf_.get() + end_, kFront + blk_ - end_);
    if (r < 0) {
        err_ = true;
        code_ = ahead_ != nullptr ? ahead_->code : errno;
    } else if (r == 0) {
        atend_ = true;
    } else {
        end_ += static_cast<std::size_t>(r);
        reached_.store(bufoff_ + static_cast<std::int64_t>(end_), std::memory_order_relaxed);
    }
}

void ByteStream::refill() {
    const std::size_t keep = end_ - beg_;
    if (ahead_ == nullptr || atend_ || err_ || !isopen() || keep >= kMinBlock) {
        refillhere();
        return;
    }
    Ahead& a = *ahead_;
    // The file offset right after the buffered bytes: where the next block
    // begins. A block read ahead serves it if it holds that offset (after a
    // skip that left the block too); otherwise it is read now.
    const std::int64_t next = bufoff_ + static_cast<std::int64_t>(end_);
    long long r = a.pending ? collect(a) : -1;
    std::size_t at = 0;  // where `next` lies in the block read
    if (r > 0 && next >= a.off && next < a.off + r) {
        at = static_cast<std::size_t>(next - a.off);
    } else {
        r = readat(next, a.spare.get() + kFront, blk_);
    }
    if (r <= 0) {
        if (r < 0) {
            err_ = true;
        code_ = ahead_ != nullptr ? ahead_->code : errno;
        } else {
            atend_ = true;
        }
        refillhere();
        return;
    }
    unsigned char* const nb = a.spare.get();
    const std::size_t from = kFront + at - keep;
    std::memcpy(nb + from, buf_.get() + beg_, keep);
    lo_ = from + (lo_ > beg_ ? lo_ - beg_ : 0);
    bufoff_ = next - static_cast<std::int64_t>(kFront + at);
    beg_ = from;
    end_ = kFront + static_cast<std::size_t>(r);
    a.spare.swap(buf_);
    reached_.store(bufoff_ + static_cast<std::int64_t>(end_), std::memory_order_relaxed);
    // The block after this one, read while the caller works on this one.
    if (!a.nothread) ask(a, next - static_cast<std::int64_t>(at) + r, a.spare.get() + kFront, blk_);
}

int ByteStream::slowgetc() {
    refill();
    if (beg_ < end_) return buf_[beg_++];
    if (!err_) eof_ = true;
    return kEof;
}

void ByteStream::seek(std::int64_t offset) {
    if (offset < 0) return;
    eof_ = false;
    atend_ = false;
    // Served from the block when the offset falls in it; that is the case
    // for every look-ahead.
    if (offset >= bufoff_ + static_cast<std::int64_t>(lo_) &&
        offset <= bufoff_ + static_cast<std::int64_t>(end_)) {
        beg_ = static_cast<std::size_t>(offset - bufoff_);
        return;
    }
    lo_ = beg_ = end_ = kHead;
    bufoff_ = offset - static_cast<std::int64_t>(kHead);
}

std::size_t ByteStream::fill(std::size_t want) {
    want = std::min(want, kMinBlock);
    while (end_ - beg_ < want && !atend_ && !err_ && isopen()) refill();
    return end_ - beg_;
}

}  // namespace drombix
