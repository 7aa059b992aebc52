// Writer of a DOS text file: every line end written as CR LF on every
// platform, the bytes written as they are, so that no platform's text mode
// has a say. The writer owns its file, an OutputFile: the text goes to a
// temporary file that takes the output's name only when it is complete,
// and an early end (the destructor) removes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bufferdrain.h"
#include "platform/fileid.h"
#include "platform/outputfile.h"
#include "textout.h"

namespace drombix {

class FastText;

/// Every failed write or close throws IoError(IoStep::write, path), so a
/// short file is never taken for a complete one. Full buffers go to the
/// writer's drain (a BufferDrain): by default written on the calling
/// thread; a drain made by another DrainMaker may write them elsewhere
/// while the caller fills the next one, a failure there reported by the
/// next call. What only the speed depends on (the drain, room filled in
/// place, the expected length, readers of every buffer, a text made ahead
/// and held) is reached through a FastText (machinery/fasttext.h).
class TextWriter {
public:
    TextWriter();
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    /// Creates the temporary file for the output `path`; false with errno
    /// set if that fails. With `input`, close() refuses to move the text
    /// over a name that then leads to that file.
    bool open(const std::string& path, const FileId& input = FileId{});
    /// The same for the output `name` in the folder `dir`, held open as
    /// long as the writer's file (see OutputFile::create); `shown` is its
    /// path as messages name it.
    bool open(const OutputDir& dir, const std::string& name, const std::string& shown,
              const FileId& input = FileId{});
    bool isopen() const { return open_; }
    const std::string& path() const { return path_; }

    /// Writes `text`; each '\n' in it reaches the file as CR LF.
    void write(std::string_view text);
    /// Writes `n` bytes, then a line end.
    void writeline(const char* p, std::size_t n);
    /// Writes `n` bytes as they are: no line end is turned into CR LF.
    void writebytes(const char* p, std::size_t n);
    /// The writer as a byte sink: what is written reaches the file as it
    /// is, as through writebytes().
    TextOut& bytes() { return bytes_; }
    /// Writes out the rest, closes the file and moves it over its name;
    /// throws IoError(IoStep::write, path) if anything failed, and
    /// SameFileError when the name now leads to the input given to open().
    /// With `keepread`, a descriptor reading the text from its start stays
    /// for takereadfd(). Does nothing when the file is not open.
    void close(bool keepread = false);
    /// The read descriptor close(true) kept, which the caller then owns.
    int takereadfd() { return file_.takereadfd(); }
    /// Q at the prompt: nothing is written; an empty file takes the name
    /// only where no file of that name exists.
    void leaveempty();


    /// Thrown by a write under hold() (see FastText) that needs more than
    /// the first buffer.
    struct Full {};

private:
    friend class FastText;

    /// Room for at least `want` (<= kMaxRoom) bytes, to be filled in place and
    /// then taken with commit(); valid until the next call on the writer.
    char* space(std::size_t want);
    /// Takes the first `n` bytes of the room space() returned as written, as
    /// they stand: no line end is added or turned into CR LF.
    void commit(std::size_t n) { used_ += n; }
    /// About how many bytes the text will hold (see BufferDrain::expect):
    /// right after open(). A text expected short gets a first buffer of
    /// about its length rather than BufferDrain::kBufSize; only the speed
    /// and the memory depend on it.
    void expect(std::uint64_t bytes) { expect_ = bytes; }
    /// The drain the buffers go to, made by `make` with the first write:
    /// right after open(). Only the speed depends on it.
    void drainwith(DrainMaker make) { make_ = make; }
    /// With readers: should the whole text still be in the first buffer at
    /// close(), the readers are not handed it; it stays for heldtext(), so
    /// that the caller can hand it to one reader after another and let
    /// each one's memory go before the next. Right after open().
    void holdshort() { holdshort_ = true; }
    /// The text close() kept for holdshort(): valid until the writer is
    /// opened again or destroyed; null when none was kept.
    const char* heldtext() const { return helddrain_ != nullptr ? heldtext_ : nullptr; }
    std::size_t heldsize() const { return heldsize_; }
    /// As close(), but the readers may still be at work: the file is closed
    /// and moved in as soon as every buffer is written, so that the file it
    /// replaces is removed while they finish. Their buffers stay until
    /// endreaders() (or the destructor), which waits for them.
    void closewritten(bool keepread = false);
    /// Waits for the readers of a writer that closewritten() closed.
    void endreaders();
    /// From right after open(), until keep() or drop(): the text stays in
    /// the first buffer, and a write that would need another one throws
    /// Full instead, so that nothing reaches the file. Lets a text be made
    /// ahead, on another thread, and written out in its turn.
    void hold() { held_ = true; }
    /// Ends the hold; the text made under it stays, to be written as any.
    void keep() { held_ = false; }
    /// Ends the hold and forgets the text made under it.
    void drop() {
        held_ = false;
        used_ = 0;
    }

    class Bytes final : public TextOut {
    public:
        explicit Bytes(TextWriter& w) : w_(w) {}
        void write(const char* p, std::size_t n) override { w_.writebytes(p, n); }

    private:
        TextWriter& w_;
    };

    bool opened(bool created);
    void discard() noexcept;
    void dropbuffers() noexcept;
    void ensure();
    void put(const char* p, std::size_t n);
    void handover();
    /// Ends the file after its last write: gone when `ok` is false (a
    /// write failed with `code`), else moved over its name; throws as
    /// close() does.
    void endfile(bool ok, int code);
    void checkfailed() const;
    [[noreturn]] void fail(int code) const;

    OutputFile file_;
    FileId input_;
    bool open_ = false;
    std::string path_;
    DrainMaker make_ = plaindrain;
    std::unique_ptr<BufferDrain> drain_;
    bool holdshort_ = false;
    std::unique_ptr<BufferDrain> helddrain_;  // the drain whose first buffer holds the kept text
    const char* heldtext_ = nullptr;
    std::size_t heldsize_ = 0;
    std::atomic<int> errcode_{0};  // errno of the first failed write
    char* buf_ = nullptr;
    std::size_t room_ = 0;  // bytes of buf_
    std::size_t used_ = 0;
    std::uint64_t expect_ = 0;  // 0: not known
    bool held_ = false;         // see hold()
    Bytes bytes_{*this};
};

}  // namespace drombix
