// One byte stream with push-back, the way the step-by-step marker test
// reads: the bytes pushed back come first, the next read returns the last
// one pushed, and a repositioning drops them. The product's stream has no
// push-back; the cleaner reads ahead in the block instead.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bytestream.h"

namespace drombix::test {

class PushbackStream {
public:
    static constexpr int kEof = ByteStream::kEof;

    explicit PushbackStream(ByteStream& in) : in_(in) {}

    /// Reads one byte (0..255), the last one pushed back first, or kEof;
    /// only the read that finds the end sets eof().
    int getc() {
        if (!pushed_.empty()) {
            const auto c = static_cast<unsigned char>(pushed_.back());
            pushed_.pop_back();
            return c;
        }
        const int c = in_.getc();
        eof_ = c == kEof && in_.eof();
        return c;
    }
    /// Pushes one byte back so that the next read returns it; clears eof().
    void ungetc(int c) {
        if (c == kEof) return;
        pushed_.push_back(static_cast<char>(c));
        eof_ = false;
    }
    /// Offset of the next byte to be read; a pushed-back byte counts as not yet read.
    std::int64_t tell() const { return in_.tell() - static_cast<std::int64_t>(pushed_.size()); }
    /// Goes to an absolute offset; drops pushed-back bytes and clears eof().
    void seek(std::int64_t offset) {
        if (offset < 0) return;
        pushed_.clear();
        eof_ = false;
        in_.seek(offset);
    }
    bool eof() const { return eof_; }
    bool error() const { return in_.error(); }
    /// Bytes pushed back and not read again.
    std::size_t pushed() const { return pushed_.size(); }
    ByteStream& stream() { return in_; }

private:
    ByteStream& in_;
    std::string pushed_;  // the next byte to read last
    bool eof_ = false;
};

}  // namespace drombix::test
