#include "platform/zeroed.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace drombix {
namespace {

struct Slot {
    std::uint64_t key;
    std::uint32_t a;
    std::uint32_t b;
};

// Arrays on each side of the size from which the memory is a mapping of
// its own in whole huge pages rather than from the heap: every element
// starts at zero and holds what is written to it, and two arrays made
// together never share a byte, whether the pages are taken as touched or
// all at once. Freed without a trace under the sanitizers.
TEST(Zeroed, EverySizeStartsAtZeroAndKeepsItsElements) {
    const std::size_t kSlot = sizeof(Slot);
    const std::size_t kMiB = std::size_t{1} << 20;
    const std::size_t sizes[] = {kSlot, 4096, kMiB - kSlot, kMiB, kMiB + kSlot, 2 * kMiB + kSlot, 5 * kMiB};
    for (const Pages pages : {Pages::astouched, Pages::now}) {
        for (const std::size_t bytes : sizes) {
            SCOPED_TRACE(testing::Message() << bytes << (pages == Pages::now ? " now" : " as touched"));
            const std::size_t n = bytes / kSlot;
            ZeroedArray<Slot> a(n, pages);
            ZeroedArray<Slot> b(n, pages);
            ASSERT_EQ(a.size(), n);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(a[i].key, 0u);
                ASSERT_EQ(a[i].a | a[i].b, 0u);
                ASSERT_EQ(b[i].key, 0u);
            }
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = Slot{i + 1, static_cast<std::uint32_t>(i), 7};
                b[i] = Slot{~i, 0, 0};
            }
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(a[i].key, i + 1);
                ASSERT_EQ(a[i].a, static_cast<std::uint32_t>(i));
                ASSERT_EQ(b[i].key, ~i);
            }
            // A move hands the elements over whole.
            ZeroedArray<Slot> c(std::move(a));
            ASSERT_EQ(c.size(), n);
            EXPECT_EQ(c[n - 1].key, n);
        }
    }
}

}  // namespace
}  // namespace drombix
