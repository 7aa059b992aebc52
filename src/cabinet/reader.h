// The structural reader of the cabinet file: the header, the index, the
// envelopes of the folder tree, and the records they point to. Every
// number read from the file is checked before it is used: index numbers
// against the index, offsets and lengths against the file's size. What
// fails a check is refused here; the callers count it and go on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cabinet/source.h"

namespace drombix::cabinet {

/// Largest record read into memory: one message at a time, at most this big.
inline constexpr std::uint32_t kMaxRecord = 64u << 20;
/// An envelope record's length field (a record of 134 bytes).
inline constexpr std::uint32_t kEnvelopeLength = 126;

inline std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

/// Length of the text at `s` up to its first NUL, at most `n`.
inline std::size_t textlen(const char* s, std::size_t n) {
    const void* nul = n == 0 ? nullptr : std::memchr(s, 0, n);
    return nul == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(nul) - s);
}

/// Where a record lies: its "RS" at `offset`, `length` bytes after the
/// 8-byte record head.
struct Record {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint64_t body() const { return offset + 8; }
};

/// One line of the client's window: a folder, a mail, a favourite, an address.
struct Envelope {
    std::uint16_t kind = 0;
    std::uint16_t flags = 0;   ///< bit 0: folder
    std::uint32_t status = 0;  ///< bit 1: has attachment, bit 2: sent
    std::string title;         ///< up to the first NUL of the 80-byte field
    std::uint32_t data = 0, next = 0, prev = 0, parent = 0, child = 0;
    bool folder() const { return (flags & 1u) != 0; }
};

/// A title's first field: up to its first tab.
inline std::string firstfield(const std::string& title) { return title.substr(0, title.find('\t')); }

/// The index table, read a window at a time: memory stays small whatever
/// the count in the file says.
class Index {
public:
    Index(const Source& src, std::uint64_t table, std::uint32_t count) : src_(src), table_(table), count_(count) {}
    std::uint32_t count() const { return count_; }
    /// The offset stored for index number `i` (< count()); 0 is none.
    std::uint32_t at(std::uint32_t i) const;

private:
    static constexpr std::uint32_t kWindow = 1024;  // entries per window
    static constexpr std::size_t kWindows = 64;     // windows kept
    const Source& src_;
    std::uint64_t table_;
    std::uint32_t count_;
    mutable std::vector<std::uint32_t> cache_;
    mutable std::array<std::uint32_t, kWindows> tag_{};
};

class Reader {
public:
    /// Reads the header and the index record. Without them structured() is
    /// false and only scan() finds anything.
    explicit Reader(const Source& src);

    const Source& source() const { return src_; }
    /// The file begins with AOLVM100 and its index record could be read.
    bool structured() const { return index_.count() != 0; }
    /// Entries of the index, entry 0 included; 0 without an index.
    std::uint32_t count() const { return index_.count(); }
    /// The offset the index gives for number `i`; 0 for none or outside the index.
    std::uint32_t offset(std::uint32_t i) const { return index_.at(i); }

    /// The record of index number `i`: false when `i` is 0 or outside the
    /// index, its offset 0, or the record does not lie whole in the file
    /// behind an "RS\0\0" head.
    bool record(std::uint32_t i, Record& rec) const;
    /// A checked record at `offset`, found by a scan.
    bool recordat(std::uint64_t offset, Record& rec) const;
    /// The envelope of index number `i`: false when its record fails a
    /// check or is no envelope.
    bool envelope(std::uint32_t i, Envelope& env) const;
    /// Reads the bytes after a record's head into `buf`: false when the
    /// record is longer than kMaxRecord or cannot be read whole.
    bool body(const Record& rec, std::vector<unsigned char>& buf) const;

    /// The first record head ("RS\0\0" and a length) at or after `from`;
    /// `whole` tells whether the record lies whole inside the file. False
    /// when there is none. Reads the file a window at a time.
    bool scan(std::uint64_t from, Record& rec, bool& whole) const;
    /// Has scan() tell `f` each offset before which it found no head past
    /// `from`, as it goes through a stretch without one.
    void onscanned(std::function<void(std::uint64_t)> f) const { scanned_ = std::move(f); }

private:
    const Source& src_;
    Index index_;
    mutable std::function<void(std::uint64_t)> scanned_;  // told how far a scan went without a head
    mutable std::unique_ptr<unsigned char[]> scanbuf_;  // the scan's window, kept between calls; not cleared first
    mutable std::uint64_t scanat_ = 0;            // the file offset of its first byte
    mutable std::size_t scanlen_ = 0;             // the bytes it holds; 0 for none
};

}  // namespace drombix::cabinet
