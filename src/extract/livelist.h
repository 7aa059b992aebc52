// An output list built while the cleaner writes the cleaned text, so that
// a run without the trace need not read the cleaned text file back.
#pragma once

#include <cstddef>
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
    /// The list itself is made with the first text it takes.
    explicit LiveList(const OutputRow& row);

    void take(const char* p, std::size_t n) noexcept override;
    void lost() noexcept override;

    /// The complete list, once the writer is closed; null when it could not
    /// be built (memory ran out, or there was no thread for it). Throws
    /// what the scanning threw for any other reason.
    std::unique_ptr<DomainList> list();

private:
    const OutputRow& row_;
    std::unique_ptr<DomainList> list_;
    bool failed_ = false;
    bool given_ = false;  // list() has handed the list out
    std::exception_ptr fault_;
};

}  // namespace drombix
