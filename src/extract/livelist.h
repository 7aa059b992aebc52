// An output list built while the cleaner writes the cleaned text, so that
// a run without the trace need not read the cleaned text file back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "extract/domlist.h"
#include "extract/outputs.h"
#include "machinery/ring.h"

namespace drombix {

/// Places the finds of the cleaned text file's lines as the writer of that
/// file hands over its buffers, on the writer's reader thread, in the order
/// in which reading the file back would meet them.
class LiveList final : public RingReader {
public:
    /// The list itself is made with the first text it takes. With `file`,
    /// the list's own file, still empty and open, the text of the complete
    /// list is made ahead into it on the list's thread where it fits in the
    /// writer's first buffer (see written()). `expected` is the text's
    /// expected length (0: not known), for the list's first sizes
    /// (DomainList::expect).
    explicit LiveList(const OutputRow& row, TextWriter* file = nullptr, std::uint64_t expected = 0);

    void take(const char* p, std::size_t n) noexcept override;
    /// The whole text at once, before any other: the list's first sizes
    /// then go by the names the text itself can hold.
    void takewhole(const char* p, std::size_t n) noexcept;
    void lost() noexcept override;
    void end() noexcept override;

    /// The complete list, once the writer is closed; null when it could not
    /// be built (memory ran out, or there was no thread for it). Throws
    /// what the scanning threw for any other reason.
    std::unique_ptr<DomainList> list();
    /// What the writer of the row counted, when the list's text is made
    /// ahead: the file then holds it, under hold(), to be kept or dropped;
    /// else null and the file holds nothing.
    const ListCounts* written() const { return written_ ? &counts_ : nullptr; }

private:
    std::unique_ptr<DomainList> make() const;

    const OutputRow& row_;
    TextWriter* file_;
    std::uint64_t expected_;
    std::unique_ptr<DomainList> list_;
    bool failed_ = false;
    bool given_ = false;  // list() has handed the list out
    std::exception_ptr fault_;
    bool written_ = false;
    ListCounts counts_;
};

}  // namespace drombix
