/*
 * Writes filled buffers on the caller's thread and hands the same memory back for refilling. Each
 * handover passes through put(), which stops calling the write function after its first failure,
 * then widen(), which replaces a short first buffer once. No write is ever outstanding, so
 * finish() and written() just report failure.
 */
#include "platform/bufferdrain.h"

#include <algorithm>
#include <utility>

namespace drombix {

namespace {

class PlainDrain final : public BufferDrain {
public:
    // The size is held to 1..kBufSize, so a `first` of 0 gives one byte. size_ must stay declared
    // before buf_, which is allocated by it.
    PlainDrain(Write write, std::size_t first)
        : write_(std::move(write)),
          size_(std::max<std::size_t>(std::min(first, kBufSize), 1)),
          buf_(new char[size_]) {}

    char* current() const override { return buf_.get(); }
    std::size_t room() const override { return size_; }
    char* widen() override {
        if (size_ < kBufSize) {
            // The short buffer stays readable until the end, as the
            // writer may still read what it left behind the bytes taken.
            old_ = std::move(buf_);
            buf_.reset(new char[kBufSize]);
            size_ = kBufSize;
        }
        return buf_.get();
    }
    char* handover(std::size_t used) override {
        put(used);
        return widen();
    }
    void handlast(std::size_t used) override {
        if (!last_) put(used);
        last_ = true;
    }
    bool finish() override { return !failed_; }
    bool written() override { return !failed_; }
    bool failed() const override { return failed_; }
    std::size_t handed() const override { return handed_; }

private:
    void put(std::size_t used) {
        // Counts the buffer even when an earlier failure keeps it from being written.
        ++handed_;
        if (!failed_ && !write_(buf_.get(), used)) failed_ = true;
    }

    Write write_;
    std::size_t size_;
    std::unique_ptr<char[]> buf_;
    std::unique_ptr<char[]> old_;
    std::size_t handed_ = 0;
    bool failed_ = false;
    bool last_ = false;
};

}  // namespace

std::unique_ptr<BufferDrain> plaindrain(BufferDrain::Write write, std::size_t first) {
    return std::make_unique<PlainDrain>(std::move(write), first);
}

}  // namespace drombix
