// The extraction lists built while the cleaner writes the cleaned text, so
// that a run without the trace need not read the cleaned text file back.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>

#include "extract/domlist.h"
#include "extract/passes.h"
#include "platform/textfile.h"

namespace drombix {

/// Places the addresses or the links of the cleaned text file's lines as the
/// writer of that file hands over its buffers, on the writer's reader
/// thread, in the order in which the pass would read them.
class LiveList final : public WriteReader {
public:
    /// Throws std::bad_alloc when even an empty list does not fit.
    explicit LiveList(NameKind kind);

    void take(const char* p, std::size_t n) noexcept override;
    void lost() noexcept override;

    /// The complete list, once the writer is closed; null when it could not
    /// be built (memory ran out, or there was no thread for it).
    std::unique_ptr<DomainList> list();

private:
    NameKind kind_;
    std::unique_ptr<DomainList> list_;
    bool failed_ = false;
};

/// The lists a run without the trace builds while it cleans.
struct LiveScan {
    std::unique_ptr<LiveList> email;  ///< null when not asked for
    std::unique_ptr<LiveList> book;   ///< null when not asked for
};

/// Does what scanemail and then scanbook do for the lists asked for, with the
/// same files, messages and failures, writing the lists `dom` and `udom`
/// (null for a list not asked for). For runs without the trace:
/// `in.verbose` must be false.
void scanlive(const PassInput& in, const DomainList* dom, const DomainList* udom, TextReader& out, TextWriter& bk,
              std::ostream& con);

}  // namespace drombix
