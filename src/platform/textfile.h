// DOS text files: every line end written as CR LF on every platform, and
// CR LF read back as one line feed. The bytes are written and read through
// binary streams, so no platform's text mode has a say. Both classes own
// their file and close it in their destructor.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bytestream.h"

namespace drombix {

/// Sees what a writer writes, a buffer at a time, on a thread of its own.
class WriteReader {
public:
    /// Called with each buffer in order; must not throw.
    virtual void take(const char* p, std::size_t n) noexcept = 0;
    /// Called once, in place of every take(), when no thread could be
    /// started for the reader.
    virtual void lost() noexcept = 0;

protected:
    ~WriteReader() = default;
};

/// Writer of a DOS text file. Every failed write or close throws
/// writefailure(path), so a short file is never taken for a complete one.
/// Full buffers are written by a thread of the writer's own while the caller
/// fills the next one; a failure there is reported by the next call.
class TextWriter {
public:
    /// Most room space() hands out at once.
    static constexpr std::size_t kMaxRoom = 1 << 20;

    TextWriter();
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    /// Creates or empties `path` for writing; false if that fails.
    bool open(const std::string& path);
    bool isopen() const { return fp_ != nullptr; }
    const std::string& path() const { return path_; }

    /// Writes `text`; each '\n' in it reaches the file as CR LF.
    void write(std::string_view text);
    /// Writes `n` bytes, then a line end.
    void writeline(const char* p, std::size_t n);
    /// Room for at least `want` (<= kMaxRoom) bytes, to be filled in place and
    /// then taken with commit(); valid until the next call on the writer.
    char* space(std::size_t want);
    /// Takes the first `n` bytes of the room space() returned as written, as
    /// they stand: no line end is added or turned into CR LF.
    void commit(std::size_t n) { used_ += n; }
    /// Also hands every buffer, the last one at close() included, to `r` on
    /// a thread of its own; a buffer is reused only once `r` has taken it.
    /// For up to two readers, added right after open(); `r` must outlive
    /// the writer's file (close() or the destructor).
    void addreader(WriteReader& r);
    /// Flushes and closes; throws writefailure(path) if anything failed.
    /// Does nothing when the file is not open.
    void close();

    /// The buffers and the writing thread; public for the thread's loop only.
    struct Pipe;

private:
    void discard();
    void put(const char* p, std::size_t n);
    void publish();
    void handover();
    void checkfailed() const;
    bool finish();

    std::FILE* fp_ = nullptr;
    std::string path_;
    std::unique_ptr<Pipe> pipe_;
    char* buf_ = nullptr;
    std::size_t used_ = 0;
};

/// Reader of a DOS text file. Its next block is read on a thread of its
/// own while the lines of the current one are taken.
class TextReader {
public:
    TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    /// Opens `path` for reading; false if that fails.
    bool open(const std::string& path);
    bool isopen() const { return in_.isopen(); }
    const std::string& path() const { return path_; }
    /// Closes the file; does nothing when it is not open.
    void close() { in_.close(); }

    /// Reads one line into buf like fgets: at most size-1 characters, stopping
    /// after the line feed, NUL appended; CR LF arrives as one line feed.
    /// Returns false at the end of the file when nothing was read. Throws
    /// Failure on a read error.
    bool getline(char* buf, std::size_t size);
    /// Goes back to the first line.
    void rewind();

private:
    bool more();

    ByteStream in_;
    std::string path_;
};

}  // namespace drombix
