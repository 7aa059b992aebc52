// A cabinet source of bytes in memory, for the tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cabinet/source.h"

namespace drombix::cabinet {

/// Bytes in memory; they must outlive the source.
class MemorySource final : public Source {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readat(std::uint64_t off, void* dst, std::size_t n) const override {
        if (off > bytes_.size() || n > bytes_.size() - off) return false;
        if (n != 0) std::memcpy(dst, bytes_.data() + off, n);
        return true;
    }

private:
    std::string_view bytes_;
};

}  // namespace drombix::cabinet
