// The heap's next blocks from a huge page: the 2 MiB asked for lie in the
// heap at a 2 MiB boundary, with the system's huge-page advice on them, the
// next large block begins there, and every block still works.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machinery/hugeheap.h"
#include "machinery/speedplan.h"
#include "platform/cleanup.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace {

constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;

#if defined(__linux__)
// The flags of the mapping that begins at `start`, from /proc/self/smaps;
// empty when no mapping begins there.
std::string vmflagsat(std::uintptr_t start) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool here = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t lo = 0;
        std::uintptr_t hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (line.find('-') != std::string::npos && (head >> std::hex >> lo >> dash >> hi) && dash == '-') {
            here = lo == start;
        } else if (here && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8);
        }
    }
    return std::string();
}
#endif

TEST(HugeHeap, TheNextLargeBlockBeginsAtTheHugePageAndEveryBlockWorks) {
    // The heap as the program sets it up (the size from which blocks are
    // mapped on their own, the top's pad).
    drombix::prepareprocess();
    drombix::tuneheap();
    void* const region = drombix::heapinhugepage(drombix::kHeapTopPad);
    if (region == nullptr) GTEST_SKIP() << "no huge-page advice for the heap here (C library or system)";
    // Larger than any block freed before, and below the size the heap maps
    // on its own: it comes from the heap's top, which begins there now
    // (asked for first: the checks below make blocks of their own).
    auto* big = static_cast<unsigned char*>(std::malloc(kHuge / 2));
    ASSERT_NE(big, nullptr);
    const auto at = reinterpret_cast<std::uintptr_t>(region);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big), at);
    EXPECT_EQ(at % kHuge, 0u);
#if defined(__linux__)
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(::sbrk(0)), at + kHuge);
    EXPECT_NE(vmflagsat(at).find(" hg"), std::string::npos) << vmflagsat(at);
#endif
    std::memset(big, 0xA5, kHuge / 2);
    // Blocks of every size still hold what is written into them, the
    // huge page's and those past it.
    std::vector<void*> blocks;
    for (std::size_t n = 1; n <= (std::size_t{3} << 20); n = n * 3 + 1) {
        auto* p = static_cast<unsigned char*>(std::malloc(n));
        ASSERT_NE(p, nullptr);
        std::memset(p, static_cast<int>(n & 0xFF), n);
        blocks.push_back(p);
    }
    std::size_t n = 1;
    for (void* p : blocks) {
        const auto* b = static_cast<const unsigned char*>(p);
        EXPECT_EQ(b[0], static_cast<unsigned char>(n & 0xFF));
        EXPECT_EQ(b[n - 1], static_cast<unsigned char>(n & 0xFF));
        std::free(p);
        n = n * 3 + 1;
    }
    EXPECT_EQ(big[0], 0xA5);
    EXPECT_EQ(big[kHuge / 2 - 1], 0xA5);
    std::free(big);
    // Asked again, it gives another boundary further up, or none.
    void* const again = drombix::heapinhugepage(drombix::kHeapTopPad);
    if (again != nullptr) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again) % kHuge, 0u);
        EXPECT_GT(again, region);
    }
}

}  // namespace
