#include "machinery/speedplan.h"

#include <utility>

#include "machinery/hugeheap.h"
#include "platform/memory.h"
#include "platform/pathinfo.h"
#include "platform/worker.h"

namespace drombix {

namespace {

// The cabinet files whose run with lists takes the heap's next blocks from
// a huge page: below, the lists take fewer fresh pages than a huge page
// costs; above, the text outgrows the writer's first buffer.
constexpr std::int64_t kHugeHeapFrom = std::int64_t{64} << 10;
constexpr std::int64_t kHugeHeapTo = std::int64_t{896} << 10;

}  // namespace

void tuneheap() noexcept {
    // By default every block from 128 KiB up (a buffer, a list's vector as
    // it doubles) is a mapping of its own, given back when freed, and the
    // heap's top is given back past 128 KiB, so each new one is fresh pages
    // the system must fault in and zero (bench/RESULTS.md, "Fresh pages").
    // Untouched reserve costs nothing.
    setheapoption(HeapOption::mmapthreshold, std::size_t{4} << 20);
    setheapoption(HeapOption::trimthreshold, std::size_t{16} << 20);
    setheapoption(HeapOption::toppad, kHeapTopPad);
    // Under a limit on the address space (ulimit -v), every thread's arena
    // of its own reserves 64 MiB of it up front, and a heap that cannot
    // reserve one more retries on every block: under 100 MiB a run with
    // threads crawled (bench/EXPORTS.md, "Under a memory limit"). One arena
    // for each 256 MiB of the limit, from 2 GiB on the default's eight.
    const std::size_t limit = addressspacelimit();
    if (limit != 0) {
        const std::size_t arenas = limit / (std::size_t{256} << 20);
        setheapoption(HeapOption::arenas, arenas < 1 ? 1 : arenas > 8 ? 8 : arenas);
    }
}

SpeedPlan planfor(const RunShape& shape) {
    SpeedPlan plan;
    // The lists of a short text, built on the run's thread, make most of
    // the run's memory in small blocks, and the byte stream's block and the
    // writers' buffers come next: from a huge page, which costs about what
    // 40 fresh small pages do, from 64 KiB of cabinet file on
    // (bench/RESULTS.md, "Fresh pages"). A longer text's lists are built
    // on threads of their own, with heaps of their own.
    if (shape.lists) {
        const std::int64_t size = filesizeof(shape.path);
        plan.hugeheap = size >= kHugeHeapFrom && size <= kHugeHeapTo;
    }
    // A run with lists waits first for the cabinet file's first block.
    plan.mappedblocks = shape.lists;
    plan.live = shape.lists && !shape.trace;
    plan.keepread = shape.lists;
    // On a single processor a thread writing the files would only take
    // turns with the run: each buffer is written as it fills.
    plan.ringwriters = usableprocessors() > 1;
    return plan;
}

void beforeopen(const SpeedPlan& plan) noexcept {
    if (plan.hugeheap) (void)heapinhugepage(kHeapTopPad);
}

}  // namespace drombix
