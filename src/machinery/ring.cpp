#include "machinery/ring.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/worker.h"
#include "platform/memory.h"
#include "platform/zeroed.h"

namespace drombix {

namespace {
// Buffers of a ring without readers: one being filled, the others queued
// for or in the drain. Writing the cleaned text is mostly the kernel's
// copy, a large share of a cleaning run; a thread doing the writes lets
// the cleaning go on meanwhile. Four
// buffers leave the filling side two whole buffers of slack when one
// write, or one reader, is slow.
constexpr std::size_t kSlots = 4;
// With readers, the ring is larger than the processor's last-level cache
// (32 MiB here): the readers run on other cores, and a buffer refilled
// while their caches still hold its lines costs the filling side a round
// trip to those cores for each line, its stores stalling (bench/RESULTS.md,
// "The text writer's ring"); buffers are made only as the text fills them.
constexpr std::size_t kReaderSlots = 64;
// On two processors the readers share one with the drain and the reading
// ahead, and each fresh buffer's pages cost the filling side as much as
// the cache spared: 16 buffers take less time than 64 and less than half
// the memory (bench/RESULTS.md, "The text writer's ring").
constexpr std::size_t kFewReaderSlots = 16;
// A reader this many buffers behind the filling side is the run's
// bottleneck (a list of many distinct names takes far longer over a
// buffer than the cleaner): more buffers would only hold text it has not
// reached. The
// filling side then takes the buffer that every thread took last rather
// than a new one.
constexpr std::size_t kLagging = 8;
// A text expected to be up to this long fills the kSlots buffers again with
// readers too: its lines barely outlast the readers' caches anyway, and
// each buffer made fresh costs the system a fault for each of its pages
// (bench/RESULTS.md, "Fresh pages").
constexpr std::size_t kShortText = std::size_t{32} << 20;

// Buffers of a ring with readers on threads of their own.
std::size_t readerslots() { return usableprocessors() <= 2 ? kFewReaderSlots : kReaderSlots; }
}  // namespace

// Frees a buffer of the heap; those of the region go with it.
struct BufFree {
    bool heap = true;
    void operator()(char* p) const {
        if (heap) delete[] p;
    }
};
using Buf = std::unique_ptr<char[], BufFree>;

// The caller fills buffer number `published`, in slot published % ring;
// each thread takes the buffers in order and counts them in `taken`.
struct BufferRing::Shared {
    explicit Shared(Drain d) : drain(std::move(d)) {}

    Drain drain;
    // The buffers of a ring with readers, made as the text fills them, in
    // one mapping of huge pages where the system gives them (see newbuffer).
    ZeroedArray<char> region;
    std::size_t made = 0;  // buffers of the region handed out
    Buf slot[kReaderSlots];
    std::size_t len[kReaderSlots] = {};
    // The first buffer, when it is shorter than kBufSize: it serves once,
    // and waits here for the ring's end once a full one takes its place.
    char* first = nullptr;
    std::size_t firstsize = BufferRing::kBufSize;
    Buf retired;
    std::size_t ring = kSlots;  // slots in use: more once a reader is added
    bool shorttext = false;     // the text is expected to be short: kSlots with readers too
    std::size_t current = 0;    // slot of the buffer being filled
    std::mutex m;
    std::condition_variable cv;  // any change of published, taken or stop
    std::size_t published = 0;
    // Thread 0 is the drain's, thread k > 0 that of readers[k - 1]. The
    // vectors change size only before the first buffer is published, when
    // no thread runs.
    std::vector<std::size_t> taken = {0};
    std::vector<RingReader*> readers;
    std::vector<char> lost;  // no thread for this reader
    std::vector<std::unique_ptr<Worker>> th = [] {
        std::vector<std::unique_ptr<Worker>> v;
        v.push_back(std::make_unique<Worker>());
        return v;
    }();
    bool stop = false;
    bool finished = false;
    std::size_t expected = 0;  // the text's expected length; 0: not known
    bool inlinedrain = false;  // no thread for the drain: the caller drains each buffer
    bool inlinereaders = false;  // no threads for the readers: the caller hands them each buffer
    bool placed = false;         // placefirst() has chosen the first buffer
    // Set by the drain's thread at the first failure; later buffers are
    // dropped, so a file stays a true prefix of what it should hold.
    std::atomic<bool> failed{false};

    std::size_t oldest() const {
        std::size_t o = taken[0];
        for (std::size_t k = 1; k < taken.size(); ++k) {
            if (lost[k - 1] == 0) o = std::min(o, taken[k]);
        }
        return o;
    }
};

namespace {

Buf newbuffer(BufferRing::Shared& p);

// Whether the buffers come from the region (see newbuffer): with readers on
// threads of their own and a text of more than one buffer.
bool inregion(const BufferRing::Shared& p) {
    return p.ring > kSlots || (!p.readers.empty() && !p.inlinereaders && p.expected > BufferRing::kBufSize);
}

// Thread k: 0 drains the buffers, the others hand them to their reader.
void ringloop(BufferRing::Shared& p, std::size_t k) {
    std::unique_lock<std::mutex> lk(p.m);
    for (;;) {
        p.cv.wait(lk, [&p, k] { return p.taken[k] < p.published || p.stop; });
        if (p.taken[k] == p.published) {
            lk.unlock();
            if (k > 0) p.readers[k - 1]->end();
            return;
        }
        const std::size_t i = p.taken[k] % p.ring;
        lk.unlock();
        if (k > 0) {
            p.readers[k - 1]->take(p.slot[i].get(), p.len[i]);
        } else if (!p.failed.load() && !p.drain(p.slot[i].get(), p.len[i])) {
            p.failed.store(true);
        }
        lk.lock();
        ++p.taken[k];
        p.cv.notify_all();
    }
}

}  // namespace

BufferRing::BufferRing(Drain drain, std::size_t first) : sh_(std::make_unique<Shared>(std::move(drain))) {
    // Not zeroed: only the bytes handed over are ever read, and a short
    // text then touches a page or two of the buffer, not all of them. The
    // other buffers are made when the first one is full.
    first = std::max<std::size_t>(std::min(first, kBufSize), 1);
    sh_->slot[0] = Buf(new char[first], BufFree{true});
    if (first < kBufSize) {
        sh_->first = sh_->slot[0].get();
        sh_->firstsize = first;
    }
    // On a single processor the threads would only take turns with the
    // caller: every buffer is drained and read on the caller's thread.
    if (usableprocessors() == 1) sh_->inlinedrain = sh_->inlinereaders = true;
}

BufferRing::~BufferRing() { (void)finish(); }

void BufferRing::addreader(RingReader& r) {
    Shared& p = *sh_;
    if (p.published != 0 || p.stop) throw std::logic_error("a reader added to a ring after its first buffer");
    p.readers.push_back(&r);
    p.lost.push_back(0);
    p.taken.push_back(0);
    p.th.push_back(std::make_unique<Worker>());
    if (!p.inlinereaders && !p.shorttext) p.ring = readerslots();
}

void BufferRing::expect(std::size_t bytes) {
    Shared& p = *sh_;
    if (p.published != 0 || p.stop) return;
    p.expected = bytes;
    p.shorttext = bytes <= kShortText;
    p.ring = p.shorttext || p.readers.empty() || p.inlinereaders ? kSlots : readerslots();
}

std::size_t BufferRing::readers() const { return sh_->readers.size(); }

std::size_t BufferRing::handed() const { return sh_->published; }

char* BufferRing::placefirst() {
    Shared& p = *sh_;
    if (p.published != 0 || p.stop || p.placed || p.readers.empty() || p.expected <= kBufSize) return current();
    p.placed = true;
    // With readers, a text of more than one buffer writes all of the first
    // buffer, which the first buffer's readers wait for: taken from the
    // region, its pages are huge ones where the system gives them, one
    // fault for 2 MiB rather than 256 faults of 4 KiB (bench/RESULTS.md,
    // "Fresh pages") or one call mapping them; with the readers on the caller's
    // thread, the heap's buffer serves, mapped in one call.
    if (inregion(p) && p.made == 0) {
        Buf b = newbuffer(p);
        if (b != nullptr) p.slot[0] = std::move(b);
    } else {
        populate(p.slot[0].get(), kBufSize);
    }
    return current();
}

char* BufferRing::current() const { return sh_->slot[sh_->current].get(); }

std::size_t BufferRing::room() const {
    const Shared& p = *sh_;
    return p.first != nullptr && p.slot[p.current].get() == p.first ? p.firstsize : kBufSize;
}

bool BufferRing::failed() const { return sh_->failed.load(); }

void BufferRing::publish(std::size_t used, bool last) {
    Shared& p = *sh_;
    p.len[p.current] = used;
    // A text that fits in its first buffer is drained and read here: the
    // threads would cost more to start than the work they would share.
    if (last && p.published == 0) p.inlinedrain = p.inlinereaders = true;
    // Started before the buffer is queued: should a start fail, nothing
    // is queued that no thread would take, and the caller drains instead.
    if (!p.th[0]->joinable() && !p.inlinedrain) {
        try {
            p.th[0]->start([&p] { ringloop(p, 0); });
        } catch (const std::exception&) {
            p.inlinedrain = true;
        }
    }
    for (std::size_t k = 1; k < p.th.size() && !p.inlinereaders; ++k) {
        if (p.th[k]->joinable() || p.lost[k - 1] != 0) continue;
        try {
            p.th[k]->start([&p, k] { ringloop(p, k); });
        } catch (const std::exception&) {
            // The drain does not need the reader: it goes without.
            std::lock_guard<std::mutex> lk(p.m);
            p.lost[k - 1] = 1;
            p.readers[k - 1]->lost();
        }
    }
    {
        std::lock_guard<std::mutex> lk(p.m);
        ++p.published;
    }
    p.cv.notify_all();
    if (p.inlinedrain) {
        const std::size_t i = p.current;
        if (!p.failed.load() && !p.drain(p.slot[i].get(), p.len[i])) p.failed.store(true);
        {
            std::lock_guard<std::mutex> lk(p.m);
            ++p.taken[0];
        }
        p.cv.notify_all();
    }
    if (p.inlinereaders) {
        const std::size_t i = p.current;
        for (std::size_t k = 1; k < p.th.size(); ++k) {
            p.readers[k - 1]->take(p.slot[i].get(), p.len[i]);
            std::lock_guard<std::mutex> lk(p.m);
            ++p.taken[k];
        }
        p.cv.notify_all();
    }
}

namespace {
constexpr bool kRegion = kMapsPages;  // a mapping takes pages only as they are touched

// A buffer not used before. With readers the ring makes up to 3, 15 or 63
// more buffers, one for each MiB of text: taken from one mapping,
// their pages are huge ones where the system gives them, a fault per 2 MiB
// rather than per 4 KiB (bench/RESULTS.md, "Fresh pages"): the fresh pages
// of 1 MiB buffers from the heap are a large share of the system time of
// a run with lists.
Buf newbuffer(BufferRing::Shared& p) {
    if (kRegion && inregion(p) && p.made < p.ring) {
        if (p.region.size() == 0) {
            try {
                ZeroedArray<char>(p.ring * BufferRing::kBufSize).swap(p.region);
            } catch (const std::bad_alloc&) {
                p.made = p.ring;  // the heap's buffers serve
            }
        }
        if (p.made < p.ring) return Buf(&p.region[p.made++ * BufferRing::kBufSize], BufFree{false});
    }
    Buf b(new char[BufferRing::kBufSize], BufFree{true});
    if (!p.readers.empty() && p.expected > BufferRing::kBufSize) populate(b.get(), BufferRing::kBufSize);
    return b;
}

// A full buffer in the place of the short first one, which every thread
// has taken by now; it is kept to the ring's end, since the caller may
// still read what it left behind the bytes handed over.
char* retirefirst(BufferRing::Shared& p, Buf& b) {
    Buf full = newbuffer(p);
    p.retired = std::move(b);
    p.first = nullptr;
    b = std::move(full);
    return b.get();
}

}  // namespace

char* BufferRing::widen() {
    Shared& p = *sh_;
    Buf& b = p.slot[p.current];
    if (p.first == nullptr || b.get() != p.first) return b.get();
    return retirefirst(p, b);
}

char* BufferRing::handover(std::size_t used) {
    publish(used, false);
    Shared& p = *sh_;
    // Every thread is the caller: the buffer just taken serves again.
    if (p.inlinedrain && p.inlinereaders) return widen();
    {
        // The next slot is free once every thread has taken the buffer it held.
        std::unique_lock<std::mutex> lk(p.m);
        p.cv.wait(lk, [&p] { return p.published - p.oldest() < p.ring; });
    }
    p.current = p.published % p.ring;
    Buf& next = p.slot[p.current];
    if (next == nullptr && p.ring > kSlots) {
        std::unique_lock<std::mutex> lk(p.m);
        if (p.published - p.oldest() >= kLagging) {
            // Once the readers come within reach again, the buffer every
            // thread took last is free: its slot is filled again only a
            // whole ring later, and is made anew then if still empty.
            p.cv.wait(lk, [&p] {
                const std::size_t o = p.oldest();
                return p.published - o < kLagging && p.slot[(o - 1) % p.ring] != nullptr;
            });
            next = std::move(p.slot[(p.oldest() - 1) % p.ring]);
        }
    }
    if (next == nullptr) {
        try {
            next = newbuffer(p);
        } catch (const std::bad_alloc&) {
            // No memory for one more buffer: once every thread has taken
            // the one just handed over, it serves again. Nothing but the
            // speed depends on how many buffers there are.
            std::unique_lock<std::mutex> lk(p.m);
            p.cv.wait(lk, [&p] { return p.oldest() == p.published; });
            next = std::move(p.slot[(p.published - 1) % p.ring]);
            // A short first buffer does not serve again: out of memory.
            if (p.first != nullptr && next.get() == p.first) throw;
        }
    }
    // The short first buffer is taken by every thread by now.
    if (p.first != nullptr && next.get() == p.first) return retirefirst(p, next);
    return next.get();
}

void BufferRing::handlast(std::size_t used) { publish(used, true); }

std::unique_ptr<BufferDrain> ringdrain(BufferDrain::Write write, std::size_t first) {
    return std::make_unique<BufferRing>(std::move(write), first);
}

bool BufferRing::written() {
    Shared& p = *sh_;
    if (!p.finished) {
        {
            std::lock_guard<std::mutex> lk(p.m);
            p.stop = true;
        }
        p.cv.notify_all();
        // With stop set, the drain's thread ends once it has taken the last.
        p.th[0]->join();
    }
    return !p.failed.load();
}

bool BufferRing::finish() {
    Shared& p = *sh_;
    if (!p.finished) {
        {
            std::lock_guard<std::mutex> lk(p.m);
            p.stop = true;
        }
        p.cv.notify_all();
        for (auto& t : p.th) t->join();
        p.finished = true;
    }
    return !p.failed.load();
}

}  // namespace drombix
