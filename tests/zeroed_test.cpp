#include "machinery/zeroed.h"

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

// Arrays on each side of the sizes at which the memory comes from the heap,
// from a mapping of its own, and from whole huge pages: every element
// starts at zero and holds what is written to it, and two arrays made
// together never share a byte. Freed without a trace under the sanitizers.
TEST(Zeroed, EverySizeStartsAtZeroAndKeepsItsElements) {
    const std::size_t kSlot = sizeof(Slot);
    for (const std::size_t bytes : {kSlot, std::size_t{4096}, (std::size_t{16} << 10) - kSlot, std::size_t{16} << 10,
                                    (std::size_t{1} << 20) - kSlot, std::size_t{1} << 20, (std::size_t{1} << 20) + kSlot,
                                    (std::size_t{2} << 20) + kSlot, std::size_t{5} << 20}) {
        SCOPED_TRACE(bytes);
        const std::size_t n = bytes / kSlot;
        ZeroedArray<Slot> a(n);
        ZeroedArray<Slot> b(n);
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

}  // namespace
}  // namespace drombix
