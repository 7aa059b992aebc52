// The lists as their rules state them: every pair placed by a first-match
// walk of the records in list order, with the comparisons applied. The
// list of builds of the plain rules (DROMBIX_PLAIN_RULES), and the
// reference the indexed DomainList is held against.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "drombix.h"
#include "extract/domlist.h"

namespace drombix {

/// 0 when `newnm` counts as the page path of `l`, 1 when it does not: the
/// page comparison in the form of domcmp and emlcmp.
int pagecmp(const local& l, std::string_view newnm);

/// A list of domain records, built by the walk of its rules.
class PlainList {
public:
    explicit PlainList(NameKind kind) : kind_(kind) {}
    PlainList(const PlainList&) = delete;
    PlainList& operator=(const PlainList&) = delete;

    /// Places the pair: the first domain it counts as, else a new domain
    /// at the end; then under that domain the first name it counts as,
    /// else a new name at the end. Prints the trace lines to `trace` when
    /// it is not null; `boline` is read by the e-mail comparison only.
    void addentry(std::string_view dname, std::string_view uname, int boline, TextOut* trace);
    /// Places the pair at once, without a trace.
    void addqueued(std::string_view dname, std::string_view uname, int boline) {
        addentry(dname, uname, boline, nullptr);
    }
    const domain* head() const { return head_; }
    /// The name record made `number`-th, from 0.
    const local& record(std::uint32_t number) const { return locs_[number]; }

private:
    local* newlocal(std::string_view nm, local* after);
    domain* newdomain(std::string_view dname, std::string_view uname, domain* after);

    NameKind kind_;
    std::deque<domain> doms_;
    std::deque<local> locs_;
    domain* head_ = nullptr;
};

}  // namespace drombix
