// A set of index numbers, one bit each, in pages made as bits are set: an
// index that claims a billion entries costs the pages of the numbers the
// exports reach, not a bit for every number it claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace drombix::cabinet {

class NumberSet {
public:
    /// Numbers from 0 to `n` - 1.
    explicit NumberSet(std::uint32_t n) : pages_((static_cast<std::size_t>(n) + kPageBits - 1) / kPageBits) {}

    bool test(std::uint32_t i) const {
        const Page* p = pages_[i / kPageBits].get();
        return p != nullptr && (p->words[i % kPageBits / 64] >> (i % 64) & 1u) != 0;
    }
    void set(std::uint32_t i) {
        std::unique_ptr<Page>& p = pages_[i / kPageBits];
        if (p == nullptr) p = std::make_unique<Page>();
        p->words[i % kPageBits / 64] |= std::uint64_t{1} << (i % 64);
    }

private:
    // 4096 numbers a page: 512 bytes, and 8 bytes of directory for each.
    static constexpr std::size_t kPageBits = 4096;
    struct Page {
        std::uint64_t words[kPageBits / 64] = {};
    };
    std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace drombix::cabinet
