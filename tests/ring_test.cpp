#include "machinery/ring.h"
#include "platform/worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace drombix {
namespace {

struct Gather final : RingReader {
    std::string seen;
    bool gone = false;
    void take(const char* p, std::size_t n) noexcept override { seen.append(p, n); }
    void lost() noexcept override { gone = true; }
};

// Fills `count` buffers of the ring with distinct bytes, the last one half
// full; returns all that was handed over.
std::string fill(BufferRing& ring, std::size_t count) {
    std::string all;
    char* p = ring.current();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = i + 1 == count ? BufferRing::kBufSize / 2 : BufferRing::kBufSize;
        std::memset(p, 'a' + static_cast<int>(i % 26), n);
        all.append(p, n);
        if (i + 1 == count) {
            ring.handlast(n);
        } else {
            p = ring.handover(n);
        }
    }
    return all;
}

// Any number of readers see every buffer in order, as the drain does,
// whatever length the text was expected to have: a text expected short
// fills the same few buffers again, and one far longer than expected
// still reaches everyone whole.
TEST(Ring, EveryReaderSeesEveryBuffer) {
    for (const std::size_t expected : {std::size_t{0}, std::size_t{1} << 20, std::size_t{1} << 30}) {
        SCOPED_TRACE(expected);
        std::string drained;
        BufferRing ring([&drained](const char* p, std::size_t n) {
            drained.append(p, n);
            return true;
        });
        std::vector<Gather> readers(5);
        for (Gather& r : readers) ring.addreader(r);
        if (expected > 0) ring.expect(expected);
        EXPECT_EQ(ring.readers(), 5u);
        const std::string all = fill(ring, 70);
        EXPECT_TRUE(ring.finish());
        EXPECT_TRUE(drained == all);
        for (const Gather& r : readers) {
            EXPECT_FALSE(r.gone);
            EXPECT_TRUE(r.seen == all);
        }
    }
}

// A reader that would miss the buffers handed over before it is refused.
// The first buffer placed for readers: one call places it, later ones and
// those after the first buffer keep it, and the text still reaches the
// drain and every reader whole, for texts expected short, long, or of
// one buffer (which keeps the buffer of the heap).
TEST(Ring, FirstBufferPlacedForReaders) {
    for (const std::size_t expected : {std::size_t{100}, std::size_t{10} << 20, std::size_t{1} << 30}) {
        SCOPED_TRACE(expected);
        std::string drained;
        BufferRing ring([&drained](const char* p, std::size_t n) {
            drained.append(p, n);
            return true;
        });
        std::vector<Gather> readers(2);
        ring.expect(expected);
        for (Gather& r : readers) ring.addreader(r);
        char* const first = ring.placefirst();
        EXPECT_EQ(first, ring.current());
        EXPECT_EQ(ring.placefirst(), first) << "placed once";
        const std::string all = fill(ring, 6);
        EXPECT_TRUE(ring.finish());
        EXPECT_TRUE(drained == all);
        for (const Gather& r : readers) {
            EXPECT_FALSE(r.gone);
            EXPECT_TRUE(r.seen == all);
        }
    }
    // Without readers the first buffer stays where it is.
    BufferRing ring([](const char*, std::size_t) { return true; });
    ring.expect(std::size_t{10} << 20);
    char* const before = ring.current();
    EXPECT_EQ(ring.placefirst(), before);
}

TEST(Ring, RefusesAReaderAfterTheFirstBuffer) {
    BufferRing ring([](const char*, std::size_t) { return true; });
    Gather early, late;
    ring.addreader(early);
    (void)ring.handover(10);
    EXPECT_THROW(ring.addreader(late), std::logic_error);
    EXPECT_EQ(ring.readers(), 1u);
    EXPECT_TRUE(ring.finish());
    EXPECT_EQ(early.seen.size(), 10u);
}

// After the drain fails, it sees no more buffers; the readers still do.
TEST(Ring, DrainFailureStopsTheDrainOnly) {
    std::size_t calls = 0;
    BufferRing ring([&calls](const char*, std::size_t) { return ++calls < 2; });
    Gather r;
    ring.addreader(r);
    const std::string all = fill(ring, 6);
    EXPECT_FALSE(ring.finish());
    EXPECT_TRUE(ring.failed());
    EXPECT_EQ(calls, 2u);
    EXPECT_TRUE(r.seen == all);
}

// A text that fits in the first buffer is drained and read on the
// caller's thread, every byte of it; a longer one on threads of their own.
TEST(Ring, OneBufferTextStaysOnTheCallersThread) {
    struct Seen final : RingReader {
        std::string seen;
        std::thread::id on;
        void take(const char* p, std::size_t n) noexcept override {
            seen.append(p, n);
            on = std::this_thread::get_id();
        }
        void lost() noexcept override {}
    };
    for (const std::size_t count : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(count);
        std::string drained;
        std::thread::id drainedon;
        BufferRing ring([&](const char* p, std::size_t n) {
            drained.append(p, n);
            drainedon = std::this_thread::get_id();
            return true;
        });
        Seen a, b;
        ring.addreader(a);
        ring.addreader(b);
        const std::string all = fill(ring, count);
        EXPECT_TRUE(ring.finish());
        EXPECT_TRUE(drained == all);
        EXPECT_TRUE(a.seen == all);
        EXPECT_TRUE(b.seen == all);
        const bool here = count == 1 || usableprocessors() == 1;
        EXPECT_EQ(drainedon == std::this_thread::get_id(), here);
        EXPECT_EQ(a.on == std::this_thread::get_id(), here);
    }
}

}  // namespace
}  // namespace drombix
