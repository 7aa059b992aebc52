// The two-level lists of domains and their names, with the containment
// comparisons that decide repeats and the insert-or-merge step.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "drombix.h"

namespace drombix {

/// 0 when `newnm` counts as the domain of `d` (which may then take the
/// longer form), 1 when it does not.
int domcmp(domain& d, std::string_view newnm);
/// 0 when `newnm` counts as the user name of `l` (which may then take the
/// shorter form), 1 when it does not; `boline` is 1 for a name that began
/// in the first column of its line.
int emlcmp(local& l, std::string_view newnm, int boline);

/// Which comparison the names of a list use.
enum class NameKind { email, page };

class ListBuilder;

/// A list of domain records, headed by `head()`, that owns its records.
/// Its speed machinery (first sizes, the queue of pairs, the walk ahead)
/// is reached through a ListBuilder. A name index finds the record each
/// pair goes to; builds of the plain rules (DROMBIX_PLAIN_RULES) place
/// every pair by the walk of PlainList instead (extract/plainlist.h).
class DomainList {
public:
    explicit DomainList(NameKind kind);
    ~DomainList();
    DomainList(const DomainList&) = delete;
    DomainList& operator=(const DomainList&) = delete;

    /// Places the pair into the list; prints the trace lines to `trace`
    /// when it is not null. `boline` is read by the e-mail comparison only.
    void addentry(std::string_view dname, std::string_view uname, int boline, TextOut* trace);

    const domain* head() const;

    /// The numbers of the name records of the domain at `pos` (0 for the
    /// head) in list order, as the walk from its `loc` along `nxt` meets
    /// them, for a domain that keeps them (one of many names); else null,
    /// and the walk gives them.
    const std::vector<std::uint32_t>* names(std::size_t pos) const;
    /// The name record of a number that names() gave.
    const local& record(std::uint32_t number) const;

private:
    friend class ListBuilder;

    /// About how long the text whose pairs the list takes is, in bytes,
    /// when known: the tables of pairs and of names are then made about
    /// as large as such a text needs rather than grown through every size
    /// from the smallest. Only the speed depends on it; before the first pair.
    void expect(std::uint64_t textbytes);
    /// About how many names the list's whole text holds at most (the
    /// places of its '@' or its "http://"), when the whole text is at hand
    /// before the first pair: the name index's first tables are made about
    /// as large as those names need. Only the speed depends on it; before
    /// the first pair.
    void expectnames(std::size_t marks);

    /// Places the pair as addentry does without a trace, but perhaps later:
    /// it may wait among the next few pairs while the memory it needs is
    /// fetched. Pairs are placed in the order they came, and every pair
    /// still waiting is placed before addentry places its own, and before
    /// head() or names() show the list.
    void addqueued(std::string_view dname, std::string_view uname, int boline);
    /// Places every pair still waiting.
    void flush() const;

    /// Asks the memory for the records of the domains a few places after
    /// `pos`, for a walk of the whole list in order.
    void prefetchdomain(std::size_t pos) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Builds a DomainList at speed, for the text the list is taken from: the
/// list's tables made at the sizes that text needs, its pairs perhaps
/// waiting a while in a queue as the memory they need is fetched, and the
/// walk in order that writes the list fetching the next domains ahead.
/// Only the speed depends on what it is told; the list is the same.
class ListBuilder {
public:
    explicit ListBuilder(DomainList& list) : list_(list) {}

    /// See DomainList::expect.
    void expect(std::uint64_t textbytes) { list_.expect(textbytes); }
    /// See DomainList::expectnames.
    void expectnames(std::size_t marks) { list_.expectnames(marks); }
    /// Places the pair at once, every pair waiting before it.
    void addentry(std::string_view dname, std::string_view uname, int boline, TextOut* trace) {
        list_.addentry(dname, uname, boline, trace);
    }
    /// Places the pair perhaps later (see DomainList::addqueued).
    void addqueued(std::string_view dname, std::string_view uname, int boline) {
        list_.addqueued(dname, uname, boline);
    }
    /// Places every pair still waiting.
    void flush() { list_.flush(); }
    /// For a walk of the whole list in order, at the domain at `pos`.
    static void walkahead(const DomainList& list, std::size_t pos) { list.prefetchdomain(pos); }

    DomainList& list() { return list_; }

private:
    DomainList& list_;
};

}  // namespace drombix
