#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

#include "extract/domlist.h"
#include "extract/plainlist.h"
#include "textout.h"

namespace drombix {
namespace {

// The new name is looked up in the stored one first. Found at the start or in the middle of a
// label, it counts as the same domain; found right after a dot, it is a different one. If instead
// the stored name lies inside the new one, the new one replaces it, so the longer name stays.
// Names that do not contain each other differ.
TEST(DomList, DomcmpTable) {
    struct Row {
        const char* stored;
        const char* newnm;
        int result;
        const char* after;
        const char* why;
    };
    // Only the first occurrence counts. In "xab.ab" the name "ab" is found at index 1, after an
    // 'x', so the result is 0 even though a later "ab" follows a dot.
    const Row rows[] = {
        {"example.com", "example.com", 0, "example.com", "row 1: equal"},
        {"example.com", "example.co", 0, "example.com", "row 1: a prefix"},
        {"example.com.au", "example.com", 0, "example.com.au", "row 1: a prefix"},
        {"mail.example.com", "example.com", 1, "mail.example.com", "row 2: after a dot"},
        {"a.b.com", "b.com", 1, "a.b.com", "row 2"},
        {"myexample.com", "example.com", 0, "myexample.com", "row 3"},
        {"ab.com", "b.com", 0, "ab.com", "row 3"},
        {"example.com", "mail.example.com", 0, "mail.example.com", "row 4: replaced"},
        {"example.com", "myexample.com", 0, "myexample.com", "row 4: replaced"},
        {"example.co", "example.com", 0, "example.com", "row 4: replaced"},
        {"example.com", "example.net", 1, "example.com", "row 5"},
        {"x.ab.ab", "ab", 1, "x.ab.ab", "row 2 looks at the first occurrence only"},
        {"xab.ab", "ab", 0, "xab.ab", "row 3 at the first occurrence, though a later one follows a dot"},
        {"example.com", "", 0, "example.com", "the empty name occurs at the start"},
        {"", "example.com", 0, "example.com", "the empty stored name occurs in every name"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // A fresh record for each row, because domcmp may have replaced the name in the last one.
        domain d;
        d.domnm = r.stored;
        EXPECT_EQ(domcmp(d, r.newnm), r.result) << r.stored << " / " << r.newnm;
        EXPECT_EQ(d.domnm, r.after);
    }
}

// Email names merge towards the shorter form, the reverse of domains. A stored name found inside
// the new one absorbs it. A new name found inside the stored one replaces it, but only if boline
// is 0; with boline 1 the two stay apart.
TEST(DomList, EmlcmpTable) {
    struct Row {
        const char* stored;
        const char* newnm;
        int boline;
        int result;
        const char* after;
        const char* why;
    };
    // The test for the stored name inside the new one comes first, so equal names give 0 whatever
    // boline says. An empty stored name lies in any text and therefore absorbs whatever follows.
    const Row rows[] = {
        {"joe", "joe", 0, 0, "joe", "row 1: equal"},
        {"joe", "joe", 1, 0, "joe", "row 1: equal"},
        {"joe", "xjoe", 0, 0, "joe", "row 1: stored inside new"},
        {"joe", "xjoe", 1, 0, "joe", "row 1: stored inside new"},
        {"smith", "smithers", 0, 0, "smith", "row 1"},
        {"smith", "smithers", 1, 0, "smith", "row 1"},
        {"xjoe", "joe", 0, 0, "joe", "row 2: replaced by the shorter name"},
        {"xjoe", "joe", 1, 1, "xjoe", "row 3: from the first column"},
        {"j.smith", "smith", 0, 0, "smith", "row 2"},
        {"joe", "bob", 0, 1, "joe", "row 3"},
        {"joe", "bob", 1, 1, "joe", "row 3"},
        {"joe", "", 0, 0, "", "row 2: the empty name replaces"},
        {"joe", "", 1, 1, "joe", "row 3"},
        {"", "bob", 0, 0, "", "row 1: the empty name is in every name"},
        {"", "bob", 1, 0, "", "row 1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        local l;
        l.locnm = r.stored;
        EXPECT_EQ(emlcmp(l, r.newnm, r.boline), r.result) << r.stored << " / " << r.newnm;
        // Checked for results of 0 and 1 alike: a 0 may or may not have changed the record, and a
        // 1 must have left it as it was.
        EXPECT_EQ(l.locnm, r.after);
    }
}

// Equal paths match, and a path that does not occur in the stored one is different. Otherwise the
// character of the stored path at the index equal to the new path's length decides: '/' makes them
// different, anything else the same.
TEST(DomList, PagecmpTable) {
    struct Row {
        const char* stored;
        const char* newnm;
        int result;
        const char* why;
    };
    // That index is counted from the start of the stored path, not from the place of the
    // occurrence. For "/x/ab" and "/ab" it is 3, which holds 'a', so the result is 0. For "x/a"
    // and "a" it is 1, which holds '/', so the result is 1.
    const Row rows[] = {
        {"/a", "/a", 0, "row 1"},
        {"/a", "/a/b", 1, "row 2"},
        {"/a", "/ab", 1, "row 2"},
        {"/index", "/index.html", 1, "row 2"},
        {"/ab", "/a", 0, "row 3: index 2 holds b"},
        {"/index.html", "/index", 0, "row 3: index 6 holds a dot"},
        {"/x/ab", "/ab", 0, "row 3: the occurrence starts at 2, index 3 holds a"},
        {"/a/b", "/a", 1, "row 4: index 2 holds '/'"},
        {"/ab/x", "/ab", 1, "row 4: index 3 holds '/'"},
        {"", "/x", 1, "row 2"},
        {"/x", "", 1, "row 4: index 0 holds '/'"},
        {"?x", "", 0, "row 3: index 0 holds '?'"},
        {"", "", 0, "row 1"},
        {"x/a", "a", 1, "row 4: index 1 holds '/' though the occurrence is at 2"},
        {"a/a", "a", 1, "row 4"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        local l;
        l.locnm = r.stored;
        EXPECT_EQ(pagecmp(l, r.newnm), r.result) << r.stored << " / " << r.newnm;
        // Unlike the other two comparisons, this one must leave the stored name alone even when it
        // reports a match.
        EXPECT_EQ(l.locnm, r.stored);
    }
}

// "dom: a, b; dom2: c"; every domain holds a name.
std::string listing(const DomainList& list) {
    std::string text;
    const domain* before = nullptr;
    for (const domain* d = list.head(); d != nullptr; d = d->nxt) {
        EXPECT_NE(d->loc, nullptr) << d->domnm.view();
        if (before != nullptr) text += "; ";
        text += d->domnm + ":";
        const local* lbefore = nullptr;
        for (const local* l = d->loc; l != nullptr; l = l->nxt) {
            text += (lbefore == nullptr ? " " : ", ") + l->locnm;
            lbefore = l;
        }
        before = d;
    }
    return text;
}

std::string fd(const std::string& d, const std::string& u) { return "First Domain: " + d + " \tFirst User: " + u + "\n"; }
std::string nu(const std::string& u, const std::string& a) { return "New User: " + u + " \tAfter: " + a + "\n"; }
// The blank before the second colon is part of the expected trace and does not appear in the
// first-domain line; the texts are compared byte for byte.
std::string nd(const std::string& d, const std::string& u) { return "New Domain: " + d + " \tFirst User : " + u + "\n"; }

struct Pair {
    std::string dname;
    std::string uname;
    int boline;
};

struct Sequence {
    // Chooses the comparison used inside a domain; the domains themselves are compared in the same
    // way for both kinds.
    NameKind kind;
    std::vector<Pair> pairs;
    std::string list;
    std::string trace;
    const char* why;
};

// In the first row, "mail.example.com" contains the stored "example.com" and replaces it, so joe
// and bob share one record. When "example.com" comes again it is found after a dot, counts as
// different, and opens a second record for sue.
const std::vector<Sequence>& sequences() {
    // A merge or a replacement prints nothing, so a trace can name something the list no longer
    // holds: "xjoe" is still in the trace after "joe" has taken its place. In "After:" stands the
    // name before the new one in the same domain, not the pair added last: sue follows joe
    // although bob came in between.
    static const std::vector<Sequence> rows = {
        {NameKind::email,
         {{"example.com", "joe", 0}, {"mail.example.com", "bob", 0}, {"example.com", "sue", 0}},
         "mail.example.com: joe, bob; example.com: sue",
         fd("example.com", "joe") + nu("bob", "joe") + nd("example.com", "sue"),
         "replaced by row 4, then a parent domain by row 2"},
        {NameKind::email,
         {{"mail.example.com", "bob", 0}, {"example.com", "joe", 0}, {"example.com", "sue", 0}},
         "mail.example.com: bob; example.com: joe, sue",
         fd("mail.example.com", "bob") + nd("example.com", "joe") + nu("sue", "joe"),
         "the same pairs in another order"},
        {NameKind::email, {{"example.com", "joe", 0}, {"example.com", "xjoe", 0}}, "example.com: joe",
         fd("example.com", "joe"), "a longer name merged"},
        {NameKind::email, {{"example.com", "xjoe", 0}, {"example.com", "joe", 0}}, "example.com: joe",
         fd("example.com", "xjoe"), "the stored name replaced"},
        {NameKind::email, {{"example.com", "xjoe", 0}, {"example.com", "joe", 1}}, "example.com: xjoe, joe",
         fd("example.com", "xjoe") + nu("joe", "xjoe"), "a first-column name is not merged"},
        {NameKind::email, {{"example.com", "j.smith", 0}, {"example.com", "smith", 0}, {"example.com", "smithers", 0}},
         "example.com: smith", fd("example.com", "j.smith"), "replaced, then merged"},
        {NameKind::email,
         {{"example.com", "joe", 0}, {"example.com", "sue", 0}, {"example.com", "", 0}, {"example.com", "bob", 0}},
         "example.com: , sue", fd("example.com", "joe") + nu("sue", "joe"),
         "the empty name replaces joe and takes in bob"},
        {NameKind::email, {{"example.com", "b", 0}, {"myexample.com", "a", 0}, {"example.com", "c", 0}},
         "myexample.com: b, a, c", fd("example.com", "b") + nu("a", "b") + nu("c", "a"),
         "the trace prints the names passed in"},
        {NameKind::email, {{"example.co", "joe", 0}, {"example.com", "sue", 0}, {"example.co", "ann", 0}},
         "example.com: joe, sue, ann", fd("example.co", "joe") + nu("sue", "joe") + nu("ann", "sue"),
         "a prefix of the replaced domain"},
        {NameKind::email,
         {{"example.com", "joe", 0},
          {"example.net", "bob", 0},
          {"example.com", "sue", 0},
          {"example.org", "ann", 0},
          {"example.net", "bob", 0}},
         "example.com: joe, sue; example.net: bob; example.org: ann",
         fd("example.com", "joe") + nd("example.net", "bob") + nu("sue", "joe") + nd("example.org", "ann"),
         "nothing printed for a repeat"},
        {NameKind::page,
         {{"example.com", "/a", 0},
          {"example.com", "/a/b", 0},
          {"example.com", "/a", 0},
          {"example.com", "/ab", 0},
          {"example.com", "/a/b", 0}},
         "example.com: /a, /a/b, /ab", fd("example.com", "/a") + nu("/a/b", "/a") + nu("/ab", "/a/b"),
         "pages are never merged into shorter ones"},
        {NameKind::page, {{"example.com", "/ab", 0}, {"example.com", "/a", 0}, {"example.com", "", 0}},
         "example.com: /ab, ", fd("example.com", "/ab") + nu("", "/ab"), "the empty path prints two blanks"},
        {NameKind::page, {{"example.com", "/index.html", 0}, {"example.com", "/index", 0}, {"example.com", "/index.html/x", 0}},
         "example.com: /index.html, /index.html/x", fd("example.com", "/index.html") + nu("/index.html/x", "/index.html"),
         "a shorter path absorbed"},
        {NameKind::page, {{"example.com", "/a", 1}, {"example.com", "/a", 0}}, "example.com: /a",
         fd("example.com", "/a"), "pages ignore the first-column flag"},
    };
    return rows;
}

TEST(DomList, WorkedSequences) {
    for (const Sequence& q : sequences()) {
        SCOPED_TRACE(q.why);
        DomainList list(q.kind);
        drombix::StringOut trace;
        // The pairs of one row go into the same list, because each result depends on the records
        // and replacements left by the pairs before it.
        for (const Pair& p : q.pairs) list.addentry(p.dname, p.uname, p.boline, &trace);
        EXPECT_EQ(listing(list), q.list);
        EXPECT_EQ(trace.str(), q.trace);
    }
}

TEST(DomList, OrderOfTheRepeatSequence) {
    DomainList list(NameKind::email);
    for (const char* p : {"example.com joe", "example.net bob", "example.com sue", "example.org ann", "example.net bob"}) {
        const std::string pair = p;
        const auto sp = pair.find(' ');
        list.addentry(pair.substr(0, sp), pair.substr(sp + 1), 0, nullptr);
    }
    const domain* com = list.head();
    ASSERT_NE(com, nullptr);
    const domain* net = com->nxt;
    ASSERT_NE(net, nullptr);
    const domain* org = net->nxt;
    ASSERT_NE(org, nullptr);
    EXPECT_EQ(org->nxt, nullptr);
    ASSERT_NE(com->loc->nxt, nullptr);
    EXPECT_EQ(com->loc->nxt->locnm, "sue");
    EXPECT_EQ(com->loc->nxt->nxt, nullptr);
}

// The trace goes to its stream alone and changes nothing in the list.
TEST(DomList, TraceChangesOnlyItsStream) {
    DomainList list(NameKind::email);
    DomainList traced(NameKind::email);
    drombix::StringOut trace;
    // The first element is written as a std::pair to give the loop's list its type; the others can
    // then be bare braces.
    for (const auto& [d, u] : {std::pair{"example.com", "joe"}, {"example.net", "bob"}, {"example.com", "ann"}}) {
        // A null trace pointer is allowed and means that nothing is printed.
        list.addentry(d, u, 0, nullptr);
        traced.addentry(d, u, 0, &trace);
    }
    EXPECT_EQ(listing(list), "example.com: joe, ann; example.net: bob");
    EXPECT_EQ(listing(traced), listing(list));
    // Written out in full instead of being built with the helpers above, so a mistake in a
    // helper's wording would not be hidden here.
    EXPECT_EQ(trace.str(),
              "First Domain: example.com \tFirst User: joe\nNew Domain: example.net \tFirst User : bob\n"
              "New User: ann \tAfter: joe\n");
}

}  // namespace
}  // namespace drombix
