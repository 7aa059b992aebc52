// A ring of large buffers filled by one caller and taken, in order, by a
// thread that drains them (the writing of a file) and by any number of
// readers, each on a thread of its own. A buffer is filled again only once
// every thread has taken it, so the caller goes on filling while the
// others work on what it filled before. On a single processor, and for a
// text that fits in the first buffer, the caller drains and hands over
// each buffer itself, and no thread starts.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/bufferdrain.h"

namespace drombix {

/// Sees every buffer of a ring, in order, on a thread of its own.
class RingReader {
public:
    /// Called with each buffer in order; must not throw.
    virtual void take(const char* p, std::size_t n) noexcept = 0;
    /// Called once, in place of every take(), when no thread could be
    /// started for the reader.
    virtual void lost() noexcept = 0;
    /// Called on the reader's own thread after its last take(), as the ring
    /// finishes: not for a reader that had no thread, nor for one whose
    /// buffers the caller handed over itself (one processor, or a text of
    /// one buffer).
    virtual void end() noexcept {}

protected:
    ~RingReader() = default;
};

class BufferRing final : public BufferDrain {
public:
    /// The drain: called on the ring's own thread with each buffer in
    /// order; false reports a failure, after which no buffer reaches it.
    using Drain = BufferDrain::Write;

    /// The first buffer holds `first` bytes (at most kBufSize), every later
    /// one kBufSize: a text known to be short takes no more memory than it
    /// needs. Throws std::bad_alloc when not even the first buffer fits.
    explicit BufferRing(Drain drain, std::size_t first = kBufSize);
    /// Stops the threads (as finish() does) and frees the buffers.
    ~BufferRing() override;

    /// Also hands every buffer to `r`, which must outlive the ring's
    /// threads (finish() or the destructor). Only before the first buffer
    /// is handed over: later, `r` would miss buffers and see an incomplete
    /// text, so that throws std::logic_error.
    void addreader(RingReader& r);
    std::size_t readers() const override;
    /// Buffers handed over so far.
    std::size_t handed() const override;
    /// Once the readers are added and the text's length is expected, and
    /// before anything is written to current(): places the first buffer
    /// for a run with readers (see ring.cpp) and returns it, which
    /// current() then returns too; the buffer current() gave before is
    /// gone. Only the speed depends on it.
    char* placefirst();
    /// About how many bytes the whole text will hold, when known: a text
    /// of a few buffers with readers then fills the same few buffers again
    /// rather than a fresh one for each of its megabytes. Only the speed
    /// depends on it; before the first buffer is handed over.
    void expect(std::size_t bytes) override;

    /// The buffer being filled: room() bytes.
    char* current() const override;
    /// Size of the buffer being filled: kBufSize, or less for the first one.
    std::size_t room() const override;
    /// Puts a buffer of kBufSize bytes in the place of the current one,
    /// before anything of it is handed over, and returns it. The one it
    /// replaces stays readable until the ring is finished.
    char* widen() override;
    /// Queues the first `used` bytes of the current buffer for the drain
    /// and the readers, and returns the next buffer to fill, once every
    /// thread has taken what that buffer held before; it holds kBufSize
    /// bytes. The one handed over stays readable until the next call.
    char* handover(std::size_t used) override;
    /// Queues the first `used` bytes of the current buffer; the ring then
    /// takes no more.
    void handlast(std::size_t used) override;
    /// Waits until every queued buffer is taken and ends the threads; false
    /// when the drain failed. Safe to call twice.
    bool finish() override;
    /// Takes no more buffers and waits until the drain has taken every
    /// queued one, the readers perhaps still at work (finish() waits for
    /// them); false when the drain failed.
    bool written() override;
    /// Whether the drain has failed so far.
    bool failed() const override;

    /// The state shared with the threads; public for their loop only.
    struct Shared;

private:
    void publish(std::size_t used, bool last);

    std::unique_ptr<Shared> sh_;
};

/// The drain of a writer whose buffers a ring takes (a DrainMaker).
std::unique_ptr<BufferDrain> ringdrain(BufferDrain::Write write, std::size_t first);

}  // namespace drombix
