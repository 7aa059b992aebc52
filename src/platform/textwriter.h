// Writer of a DOS text file: every line end written as CR LF on every
// platform, the bytes going out through a binary stream so that no
// platform's text mode has a say. The writer owns its file, from its
// creation (createfile) to its close, and closes it in its destructor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "machinery/ring.h"

namespace drombix {

/// Opens `path` for writing as fopen(path, "wb") does: created when missing,
/// emptied when present. Null when it cannot be opened, errno then set.
std::FILE* createfile(const std::string& path);

/// Every failed write or close throws IoError(IoStep::write, path), so a
/// short file is never taken for a complete one. Full buffers are written
/// by a thread of the writer's own (a BufferRing) while the caller fills
/// the next one; a failure there is reported by the next call.
class TextWriter {
public:
    /// Most room space() hands out at once.
    static constexpr std::size_t kMaxRoom = BufferRing::kBufSize;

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
    /// a thread of its own (see BufferRing::addreader): right after open(),
    /// as many readers as wanted. `r` must outlive the writer's file
    /// (close() or the destructor).
    void addreader(RingReader& r);
    /// Flushes and closes; throws IoError(IoStep::write, path) if anything
    /// failed. Does nothing when the file is not open.
    void close();

private:
    void discard();
    void put(const char* p, std::size_t n);
    void handover();
    void checkfailed() const;
    [[noreturn]] void fail(int code) const;

    std::FILE* fp_ = nullptr;
    std::string path_;
    std::unique_ptr<BufferRing> ring_;
    std::atomic<int> errcode_{0};  // errno of the first failed write
    char* buf_ = nullptr;
    std::size_t used_ = 0;
};

}  // namespace drombix
