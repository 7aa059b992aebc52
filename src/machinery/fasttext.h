// What a TextWriter does for speed alone, reached from outside its plain
// interface: a ring that writes its buffers on a thread of its own, room
// to fill in place, the text's expected length, readers that take every
// buffer on threads of their own, and a text made ahead, held in the
// first buffer, then kept or dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "machinery/ring.h"
#include "platform/textwriter.h"

namespace drombix {

class FastText {
public:
    /// Most room space() hands out at once.
    static constexpr std::size_t kMaxRoom = BufferRing::kBufSize;

    explicit FastText(TextWriter& w) : w_(w) {}

    /// Room for at least `want` (<= kMaxRoom) bytes, to be filled in place
    /// and then taken with commit(); valid until the next call on the writer.
    char* space(std::size_t want) { return w_.space(want); }
    /// Takes the first `n` bytes of the room space() returned as written, as
    /// they stand: no line end is added or turned into CR LF.
    void commit(std::size_t n) { w_.commit(n); }
    /// About how many bytes the text will hold, right after open(): a text
    /// expected short gets a first buffer of about its length rather than
    /// BufferRing::kBufSize (see BufferRing::expect).
    void expect(std::uint64_t bytes) { w_.expect(bytes); }
    /// The writer's full buffers are written by a BufferRing, on a thread
    /// of its own while the caller fills the next one: right after open().
    void usering() { w_.drainwith(ringdrain); }
    /// Also hands every buffer, the last one at close() included, to `r` on
    /// a thread of its own (see BufferRing::addreader), the writer's
    /// buffers then going to a ring: right after open(), as many readers as
    /// wanted. `r` must outlive the writer's file.
    void addreader(RingReader& r) {
        if (w_.drain_ == nullptr) usering();
        w_.ensure();
        auto* ring = dynamic_cast<BufferRing*>(w_.drain_.get());
        if (ring == nullptr) throw std::logic_error("a reader added to a writer that drains without a ring");
        ring->addreader(r);
        // Nothing is written yet: the ring places its first buffer for readers.
        if (w_.used_ == 0) w_.buf_ = ring->placefirst();
    }
    /// With readers: should the whole text still be in the first buffer at
    /// close(), the readers are not handed it; it stays for heldtext(), so
    /// that the caller can hand it to one reader after another and let each
    /// one's memory go before the next. Right after open().
    void holdshort() { w_.holdshort(); }
    /// The text close() kept for holdshort(): valid until the writer is
    /// opened again or destroyed; null when none was kept.
    const char* heldtext() const { return w_.heldtext(); }
    std::size_t heldsize() const { return w_.heldsize(); }
    /// As close(), but the readers may still be at work: the file is closed
    /// and moved in as soon as every buffer is written, so that the file it
    /// replaces is removed while they finish. Their buffers stay until
    /// endreaders() (or the destructor), which waits for them.
    void closewritten(bool keepread = false) { w_.closewritten(keepread); }
    /// Waits for the readers of a writer that closewritten() closed.
    void endreaders() { w_.endreaders(); }
    /// From right after open(), until keep() or drop(): the text stays in
    /// the first buffer, and a write that would need another one throws
    /// TextWriter::Full instead, so that nothing reaches the file. Lets a
    /// text be made ahead, on another thread, and written out in its turn.
    void hold() { w_.hold(); }
    /// Ends the hold; the text made under it stays, to be written as any.
    void keep() { w_.keep(); }
    /// Ends the hold and forgets the text made under it.
    void drop() { w_.drop(); }

private:
    TextWriter& w_;
};

}  // namespace drombix
