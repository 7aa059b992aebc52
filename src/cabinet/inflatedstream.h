// The cabinet's bytes with its compressed bodies inflated in place: what
// the cleaner reads when the text and the lists are to hold the mail's
// text too. For each mail data record the mail export takes whose body it
// decodes, the data of the record's first type-256 piece is replaced by the
// whole inflated body and the data of its later pieces by nothing; every
// other byte stays where it is. The stream is made as it is read: the
// records are read in file order on a thread of their own, and their
// bodies inflated on others, a bounded stretch ahead of the reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cabinet/source.h"
#include "platform/bytestream.h"

namespace drombix::cabinet {

/// The data of one type-256 piece: where it lies in the cabinet file.
struct Piece {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return offset + length; }
};

/// A mail data record the mail export takes, as it lies in the file.
struct MailRecord {
    std::uint64_t offset = 0;  ///< of its "RS"
    std::uint32_t length = 0;  ///< bytes after its 8-byte head
    std::uint32_t seq = 0;     ///< its first place in the export's order
};

/// What a mail data record holds for the stream.
struct RecordBody {
    bool broken = false;         ///< a block after the first failed a check: the export calls the body damaged
    std::vector<Piece> pieces;   ///< its type-256 pieces, in file order
    std::uint64_t compressed() const;
};

/// Calls `f` with every record the mail export takes as a message, in the
/// order of their file offsets, each once, with what it holds, and with the
/// offset before which every such record has now been told (a record is
/// never told twice; the last call of a walk need not say the end).
/// A read error throws IoError (read).
void walkbodies(const Source& src,
                const std::function<void(const MailRecord&, const RecordBody&, std::uint64_t frontier)>& f);

/// Counts, on a thread of its own, the messages with a compressed body that
/// the mail export would write: the number its summary line gives.
class CompressedCount {
public:
    CompressedCount();
    ~CompressedCount();
    CompressedCount(const CompressedCount&) = delete;
    CompressedCount& operator=(const CompressedCount&) = delete;
    /// Begins counting in the cabinet file read by the descriptor `fd`
    /// (which stays the caller's).
    void start(int fd, const std::string& path);
    /// Counts a small file now, on the caller's thread, from `bytes`: the
    /// first `n` bytes of the file, already in memory; nothing when they are
    /// not all of it, and it is then read when the count is waited for.
    void countfrom(const unsigned char* bytes, std::size_t n);
    /// Waits for the count and lets go of what it kept; 0 when it could
    /// not be had.
    int wait();

private:
    struct State;
    std::unique_ptr<State> st_;
};

/// The replaced stream, for a ByteStream to read.
class InflatedStream final : public ByteSource {
public:
    /// Bodies of at most this many inflated bytes are kept whole once
    /// inflated; a longer one is checked first and inflated again as it is read.
    static constexpr std::size_t kWhole = std::size_t{4} << 20;
    /// Inflated bytes kept ahead of the reader.
    static constexpr std::size_t kWindow = std::size_t{16} << 20;

    InflatedStream();
    ~InflatedStream() override;
    InflatedStream(const InflatedStream&) = delete;
    InflatedStream& operator=(const InflatedStream&) = delete;

    /// Begins on the cabinet file read by the descriptor `fd` (which stays
    /// the caller's), named `path` in messages, with `threads` inflating
    /// threads besides the reader's (0: the reader inflates). False when it
    /// is no regular file.
    bool open(int fd, const std::string& path, unsigned threads);
    long long readat(std::int64_t off, unsigned char* dst, std::size_t n) override;

    /// How far through the cabinet file the stream has got; any thread.
    std::uint64_t reached() const { return reached_.load(std::memory_order_relaxed); }
    /// The cabinet file's size as opened.
    std::uint64_t filesize() const;
    /// The bodies replaced so far.
    std::uint64_t replaced() const { return replaced_.load(std::memory_order_relaxed); }

    /// The inflating threads that pay on this machine.
    static unsigned threadsthatpay();

private:
    struct Shared;
    std::unique_ptr<Shared> sh_;
    std::atomic<std::uint64_t> reached_{0};
    std::atomic<std::uint64_t> replaced_{0};
};

}  // namespace drombix::cabinet
