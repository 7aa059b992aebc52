// Where a text writer's filled buffers go. The writer fills the buffer the
// drain gives it, hands it over when full, and takes the next one the drain
// returns; at its end it hands over the last and finishes. A drain writes
// every buffer it is handed through its write function, in order, and stops
// writing at the first failure, so that a file stays a true prefix of what
// it should hold.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace drombix {

class BufferDrain {
public:
    /// Size of every buffer but perhaps the first.
    static constexpr std::size_t kBufSize = 1 << 20;

    /// Writes one buffer; false reports a failure, after which no buffer
    /// reaches it.
    using Write = std::function<bool(const char* p, std::size_t n)>;

    virtual ~BufferDrain() = default;

    /// The buffer being filled: room() bytes.
    virtual char* current() const = 0;
    /// Size of the buffer being filled: kBufSize, or less for the first one.
    virtual std::size_t room() const = 0;
    /// Puts a buffer of kBufSize bytes in the place of the current one,
    /// before anything of it is handed over, and returns it. The one it
    /// replaces stays readable until the drain is finished.
    virtual char* widen() = 0;
    /// Takes the first `used` bytes of the current buffer and returns the
    /// next buffer to fill, of kBufSize bytes.
    virtual char* handover(std::size_t used) = 0;
    /// Takes the first `used` bytes of the current buffer; the drain then
    /// takes no more.
    virtual void handlast(std::size_t used) = 0;
    /// Waits until every buffer handed over is written, and for everything
    /// else the drain does with them; false when a write failed. Safe to
    /// call twice.
    virtual bool finish() = 0;
    /// Takes no more buffers and waits until every one handed over is
    /// written; false when a write failed.
    virtual bool written() = 0;
    /// Whether a write has failed so far.
    virtual bool failed() const = 0;
    /// Others than the file that take every buffer too (none here).
    virtual std::size_t readers() const { return 0; }
    /// Buffers handed over so far.
    virtual std::size_t handed() const = 0;
    /// About how many bytes the whole text will hold, when known: before
    /// the first buffer is handed over. Only the speed depends on it.
    virtual void expect(std::size_t /*bytes*/) {}

protected:
    BufferDrain() = default;
    BufferDrain(const BufferDrain&) = delete;
    BufferDrain& operator=(const BufferDrain&) = delete;
};

/// Makes the drain of a writer: `first` is the first buffer's size (at
/// most kBufSize). Throws std::bad_alloc when not even that fits.
using DrainMaker = std::unique_ptr<BufferDrain> (*)(BufferDrain::Write write, std::size_t first);

/// The drain that writes each buffer on the calling thread as it is handed
/// over, into the one buffer it then gives back: for a text that needs no
/// work beside its writing.
std::unique_ptr<BufferDrain> plaindrain(BufferDrain::Write write, std::size_t first);

}  // namespace drombix
