// A buffered reader of raw bytes with the offset and repositioning rules
// the cleaning filter relies on.
// It reads the file in large blocks of its own; single-byte reads, the
// look-ahead at an 'A' (read in the block through fill() and peek()) and
// repositionings that land inside the block never reach the system. The
// next block of a regular file larger than one block is read by a thread
// of the stream's own while the caller works on the current one, when
// there is a second processor for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/zeroed.h"

namespace drombix {

/// Bytes a ByteStream reads in place of a file's: a stream made as it is
/// read. Offsets are those of the bytes it makes; a stream reads at offsets
/// that never go back, one read at a time, perhaps on a thread of its own.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Makes up to `n` bytes at offset `off` in `dst` and returns how many;
    /// 0 at the end, -1 with errno set when they cannot be made.
    virtual long long readat(std::int64_t off, unsigned char* dst, std::size_t n) = 0;
};

/// Frees a block of a ByteStream from the heap; those of the stream's
/// mapping go with it.
struct StreamBlockFree {
    bool heap = true;
    void operator()(unsigned char* p) const {
        if (heap) delete[] p;
    }
};

class ByteStream {
public:
    static constexpr int kEof = -1;
    /// Default size of the block read from the file at once: with the read
    /// ahead on another processor, the smaller the block, the more of it is
    /// still in the other processor's cache when it is filled again, and
    /// the more reads a file takes: 1 MiB is the balance of the two on the
    /// rows of bench/run.py.
    static constexpr std::size_t kBlockSize = 1024 * 1024;
    /// Smallest block accepted; a look-ahead of `want` bytes needs `want` <= this.
    static constexpr std::size_t kMinBlock = 64;
    /// Readable bytes behind the block, so a scan may load whole words.
    static constexpr std::size_t kSlack = 128;

    /// A stream that reads blocks of at most `block` bytes (at least
    /// kMinBlock); a regular file smaller than that gets a block of its
    /// own size, made when it is opened.
    explicit ByteStream(std::size_t block = kBlockSize);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    /// Opens `path` for raw reading; false if it cannot be opened or is a directory or a FIFO.
    bool open(const std::string& path);
    /// Reads the open descriptor `fd` (a C runtime descriptor on Windows)
    /// from its start, and closes it when done; false (and `fd` closed) if
    /// it is a directory or a FIFO.
    bool adopt(int fd);
    /// Reads the bytes `src` makes, from its start, until close(); `src`
    /// must outlive the reading. They are read ahead when there is a second
    /// processor.
    void adopt(ByteSource& src);
    /// The descriptor being read; -1 when closed or reading a ByteSource.
    int fd() const { return fd_; }
    /// Has the first block read ahead, on the stream's thread, while the
    /// caller goes on with other work; the first read then takes it. Only
    /// for a stream that reads ahead (see the class), and only before its
    /// first read. With `mapped`, both blocks are taken from one mapping
    /// of huge pages where the system gives them: the first block is then
    /// ready sooner, for the price of a few more pages (what a run with
    /// lists waits for first; a run that only cleans does not wait for it,
    /// and pays for the pages).
    void beginread(bool mapped = false);
    /// Closes the file and gives its blocks back: nothing more is read until
    /// the next open, and tell() stays. Safe to call twice.
    void close();
    bool isopen() const { return fd_ >= 0 || src_ != nullptr; }

    /// Reads one byte (0..255), or kEof; only the read that finds the end sets eof().
    int getc() { return beg_ < end_ ? buf_[beg_++] : slowgetc(); }
    /// Offset of the next byte to be read.
    std::int64_t tell() const { return bufoff_ + static_cast<std::int64_t>(beg_); }
    /// Goes to an absolute offset (past the end allowed); drops read-ahead
    /// bytes and clears the end-of-file indicator.
    void seek(std::int64_t offset);

    /// The file offset up to which blocks have been read; any thread may
    /// ask, for a progress line.
    std::int64_t reached() const { return reached_.load(std::memory_order_relaxed); }

    bool eof() const { return eof_; }
    /// True once a read failed for another reason than the end of the file.
    bool error() const { return err_; }
    /// The system's error code of the failed read, once error() is true.
    int syscode() const { return code_; }

    /// Makes at least `want` (<= kMinBlock) unread bytes available at peek(),
    /// fewer only at the end of the file or on a read error; returns how many
    /// are available. Never sets eof().
    std::size_t fill(std::size_t want);
    /// The unread bytes in the block; buffered() of them are valid, and the
    /// kSlack bytes after them may be read (their values mean nothing).
    const unsigned char* peek() const { return buf_.get() + beg_; }
    /// Number of unread bytes in the block.
    std::size_t buffered() const { return end_ - beg_; }
    /// The bytes buffered from the file's first byte on, read or not, when
    /// the block begins there (a small file's whole after its first read):
    /// their number in `n`; nullptr when the block begins elsewhere.
    const unsigned char* fromstart(std::size_t& n) const {
        if (err_ || bufoff_ + static_cast<std::int64_t>(lo_) != 0) return nullptr;
        n = end_ - lo_;
        return buf_.get() + lo_;
    }
    /// Consumes `k` <= buffered() bytes as if read one by one.
    void advance(std::size_t k) { beg_ += k; }

    /// The read-ahead thread and its block; public for the thread's loop only.
    struct Ahead;
    using BlockFree = StreamBlockFree;
    using Block = std::unique_ptr<unsigned char[], StreamBlockFree>;

private:
    int slowgetc();
    /// Goes on in the next block, the unread bytes carried in front of it.
    void refill();
    /// Moves the unread bytes to the front of the block and reads more behind them.
    void refillhere();
    /// Reads up to `n` bytes at file offset `off` to `dst`, on the thread if there is one.
    long long readat(std::int64_t off, unsigned char* dst, std::size_t n);
    /// Starts the read-ahead thread if it is not running; false when none
    /// could be started (the reads are then the caller's).
    bool startahead();
    /// The block of blk_ bytes, and with `ahead` the read-ahead and its block.
    void makeblocks(bool ahead);
    /// Both blocks of a stream read ahead from one mapping of huge pages,
    /// where it can be had; before the first read only.
    void mapblocks();

    int fd_ = -1;
    std::atomic<std::int64_t> reached_{0};
    ByteSource* src_ = nullptr;           // read in place of fd_ when set
    std::size_t cap_;                     // largest block
    std::size_t blk_;                     // block of the open file; the buffer holds kFront and kSlack more
    ZeroedArray<unsigned char> blocks_;   // the two blocks of a stream read ahead, where mapped
    std::size_t room_ = 0;                // size of buf_
    Block buf_;
    std::unique_ptr<Ahead> ahead_;        // only for regular files
    std::int64_t fdpos_ = 0;              // the system's offset of fd_ (read by the thread alone)
    std::size_t lo_ = 0;                  // first buffered byte that is file data
    std::size_t beg_ = 0;                 // next byte to read
    std::size_t end_ = 0;                 // end of the buffered bytes
    std::int64_t bufoff_ = 0;             // file offset of buf_[0]
    bool atend_ = false;                  // the last system read found the end
    bool eof_ = false;
    bool err_ = false;
    int code_ = 0;
};

}  // namespace drombix
