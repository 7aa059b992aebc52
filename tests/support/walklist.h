// The lists as their rules state them: every pair placed by a first-match
// walk in list order, with the applied comparisons. The tests and the
// extraction fuzz target hold the indexed DomainList against it.
#pragma once

#include <deque>
#include <string_view>

#include "drombix.h"
#include "extract/domlist.h"

namespace drombix::test {

/// 0 when `newnm` counts as the page path of `l`, 1 when it does not: the
/// page comparison in the form of domcmp and emlcmp.
int pagecmp(const local& l, std::string_view newnm);

class WalkList {
public:
    explicit WalkList(NameKind kind) : kind_(kind) {}
    WalkList(const WalkList&) = delete;
    WalkList& operator=(const WalkList&) = delete;

    /// Places the pair as DomainList::addentry does, trace lines included.
    void addentry(std::string_view dname, std::string_view uname, int boline, drombix::TextOut* trace);
    /// Places the pair at once, without a trace.
    void addqueued(std::string_view dname, std::string_view uname, int boline) {
        addentry(dname, uname, boline, nullptr);
    }
    const domain* head() const { return head_; }

private:
    local* newlocal(std::string_view nm, local* after);
    domain* newdomain(std::string_view dname, std::string_view uname, domain* after);

    NameKind kind_;
    std::deque<domain> doms_;
    std::deque<local> locs_;
    domain* head_ = nullptr;
};

}  // namespace drombix::test
