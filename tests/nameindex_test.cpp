#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "extract/nameindex.h"
#include "extract/names.h"
#include "support/namemaker.h"
#include "extract/plainlist.h"
#include "extract/domlist.h"
#include "textout.h"

namespace drombix {
namespace {

using test::NameMaker;

// The names in list order, domain by domain: the whole shape of a list,
// for comparing two lists record by record.
template <typename List>
std::vector<std::string> shape(const List& list) {
    std::vector<std::string> rows;
    std::vector<const domain*> doms;
    for (const domain* d = list.head(); d != nullptr; d = d->nxt) {
        doms.push_back(d);
        rows.push_back("D " + d->domnm);
        for (const local* l = d->loc; l != nullptr; l = l->nxt) rows.push_back(std::string("  L ") + l->locnm);
    }
    return rows;
}

struct Trial {
    std::string alphabet;
    std::size_t maxlen;
    std::size_t pool;
    std::size_t domains;  // distinct domain names drawn from
    std::size_t pairs;
};

void differential(NameKind kind, const Trial& t, unsigned number) {
    std::mt19937 rng(number);
    NameMaker locals(rng, t.alphabet, t.maxlen, t.pool);
    NameMaker domains(rng, t.alphabet, t.maxlen, t.domains);
    PlainList walk(kind);
    DomainList index(kind);
    DomainList queued(kind);  // without a trace, through the queue
    // Made for texts of other lengths: the first sizes of their tables,
    // which these pairs outgrow or never fill, change no answer.
    DomainList sized(kind);
    ListBuilder(sized).expect(std::uint64_t{64} << 20);
    DomainList outgrown(kind);
    ListBuilder(outgrown).expect(std::uint64_t{2} << 20);
    // Made for a whole text of as many marks as pairs, and of far fewer:
    // tables made at once at those sizes change no answer either.
    DomainList marked(kind);
    ListBuilder(marked).expectnames(t.pairs);
    DomainList undermarked(kind);
    ListBuilder(undermarked).expectnames(t.pairs / 50);
    drombix::StringOut walktrace;
    drombix::StringOut indextrace;
    for (std::size_t i = 0; i < t.pairs; ++i) {
        const std::string d = domains.pick(4) == 0 ? domains.fresh() : domains.next();
        const std::string u = locals.next();
        const int boline = static_cast<int>(locals.pick(2));
        walk.addentry(d, u, boline, &walktrace);
        index.addentry(d, u, boline, &indextrace);
        ListBuilder(queued).addqueued(d, u, boline);
        ListBuilder(sized).addqueued(d, u, boline);
        outgrown.addentry(d, u, boline, nullptr);
        ListBuilder(marked).addqueued(d, u, boline);
        undermarked.addentry(d, u, boline, nullptr);
        if (i % 257 == 0 || i + 1 == t.pairs) {
            ASSERT_EQ(shape(index), shape(walk)) << "after pair " << i;
            ASSERT_EQ(indextrace.str(), walktrace.str()) << "after pair " << i;
            ASSERT_EQ(shape(queued), shape(walk)) << "after pair " << i;
            ASSERT_EQ(shape(sized), shape(walk)) << "after pair " << i;
            ASSERT_EQ(shape(outgrown), shape(walk)) << "after pair " << i;
            ASSERT_EQ(shape(marked), shape(walk)) << "after pair " << i;
            ASSERT_EQ(shape(undermarked), shape(walk)) << "after pair " << i;
        }
    }
}

TEST(NameIndex, SameListsAsTheWalk) {
    const Trial trials[] = {
        {"ab", 8, 30, 3, 3000},        // few domains, long lists of nested names
        {"ab./", 10, 60, 6, 3000},     // dots and slashes: the rules that look at them
        {"abc.", 14, 200, 60, 4000},   // many domains, so the domain list is indexed too
        {"a./", 6, 20, 200, 4000},     // mostly short names
        {"abcdefgh.", 20, 400, 10, 5000},
        {"ab.", 30, 50, 2, 3000},      // long names, many renames
        {"ab./", 160, 40, 3, 2000},    // pairs too long for the queue's key room, between short ones
        {"abcdefghijklmnop.", 12, 20000, 40, 3000},  // mostly new pairs: the table of placed pairs need not grow
    };
    unsigned number = 1;
    for (const Trial& t : trials) {
        for (NameKind kind : {NameKind::email, NameKind::page}) {
            for (int rep = 0; rep < 3; ++rep, ++number) {
                SCOPED_TRACE("trial " + t.alphabet + " " + std::to_string(number) +
                             (kind == NameKind::email ? " email" : " page"));
                differential(kind, t, number);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Pairs placed again, exactly as before, between pairs that give stored
// names new forms (a longer domain, a shorter user name not from the first
// column): a repeat must be answered as the walk answers it even when a
// record before, at or after its own changed in between.
TEST(NameIndex, RepeatsBetweenReplacements) {
    struct Pair {
        std::string d;
        std::string u;
        int boline;
    };
    const Trial trials[] = {
        {"ab.", 8, 30, 4, 6000},
        {"abc./", 12, 80, 40, 6000},
        {"ab", 6, 20, 300, 6000},  // many domains: the domain list is indexed
        {"ab./", 60, 30, 4, 6000},  // names so long that some pairs are too long to be kept as placed
    };
    unsigned number = 100;
    for (const Trial& t : trials) {
        for (NameKind kind : {NameKind::email, NameKind::page}) {
            for (int rep = 0; rep < 2; ++rep, ++number) {
                SCOPED_TRACE("trial " + t.alphabet + " " + std::to_string(number) +
                             (kind == NameKind::email ? " email" : " page"));
                std::mt19937 rng(number);
                NameMaker locals(rng, t.alphabet, t.maxlen, t.pool);
                NameMaker domains(rng, t.alphabet, t.maxlen, t.domains);
                PlainList walk(kind);
                DomainList index(kind);
                // Made for a whole text: its table of placed pairs waits
                // until pairs repeat, here from the start (the first
                // repeats) or only after a stretch of new pairs.
                DomainList whole(kind);
                ListBuilder(whole).expectnames(t.pairs);
                const std::size_t freshfirst = rep == 0 ? 0 : 200;
                drombix::StringOut walktrace;
                drombix::StringOut indextrace;
                std::vector<Pair> placed;
                for (std::size_t i = 0; i < t.pairs; ++i) {
                    Pair p;
                    const std::size_t how = i < freshfirst ? 9 : locals.pick(10);
                    if (how < 6 && !placed.empty()) {
                        p = placed[placed.size() - 1 - locals.pick(std::min<std::size_t>(placed.size(), 50))];
                    } else if (how < 8 && !placed.empty()) {
                        // A longer form of a domain, or a shorter user name, of a pair placed before.
                        p = placed[locals.pick(placed.size())];
                        if (how == 6) {
                            p.d = domains.fresh().substr(0, 2) + p.d;
                        } else {
                            p.u = p.u.substr(locals.pick(p.u.size() + 1));
                            p.boline = 0;
                        }
                    } else {
                        p = {domains.next(), locals.next(), static_cast<int>(locals.pick(2))};
                    }
                    placed.push_back(p);
                    const std::size_t walkat = walktrace.str().size();
                    walk.addentry(p.d, p.u, p.boline, &walktrace);
                    index.addentry(p.d, p.u, p.boline, &indextrace);
                    ListBuilder(whole).addqueued(p.d, p.u, p.boline);
                    ASSERT_EQ(indextrace.str().size(), walktrace.str().size()) << "after pair " << i;
                    ASSERT_EQ(indextrace.str().substr(walkat), walktrace.str().substr(walkat)) << "after pair " << i;
                    if (i % 61 == 0 || i + 1 == t.pairs) {
                        ASSERT_EQ(shape(index), shape(walk)) << "after pair " << i;
                        ASSERT_EQ(shape(whole), shape(walk)) << "after pair " << i;
                    }
                }
            }
        }
    }
}

// More distinct pairs than the first tables of pairs placed hold, of few
// names, each drawn many times: the tables grow while they hold pairs, and
// every repeat is still placed as the walk places it.
TEST(NameIndex, ManyRepeatedPairsOfFewNames) {
    constexpr std::size_t kDomains = 40;
    constexpr std::size_t kNames = 200;
    for (NameKind kind : {NameKind::email, NameKind::page}) {
        SCOPED_TRACE(kind == NameKind::email ? "email" : "page");
        std::mt19937 rng(kind == NameKind::email ? 11 : 12);
        std::uniform_int_distribution<std::size_t> dpick(0, kDomains - 1);
        std::uniform_int_distribution<std::size_t> npick(0, kNames - 1);
        PlainList walk(kind);
        DomainList queued(kind);
        // Names of one width, none inside another; each pair in both flags.
        char d[32];
        char u[32];
        for (std::size_t i = 0; i < 100000; ++i) {
            std::snprintf(d, sizeof d, "d%03zu.example.com", dpick(rng));
            std::snprintf(u, sizeof u, "user%04zu", npick(rng));
            const int boline = static_cast<int>(i % 2);
            walk.addentry(d, u, boline, nullptr);
            ListBuilder(queued).addqueued(d, u, boline);
            if (i % 25013 == 0) {
                ASSERT_EQ(shape(queued), shape(walk)) << "after pair " << i;
            }
        }
        EXPECT_EQ(shape(queued), shape(walk));
    }
}

// A list of realistic size with nested names at both ends of it.
TEST(NameIndex, LongListWithNestedNames) {
    for (NameKind kind : {NameKind::email, NameKind::page}) {
        PlainList walk(kind);
        DomainList index(kind);
        drombix::StringOut wt;
        drombix::StringOut it;
        std::vector<std::string> names;
        for (int i = 0; i < 600; ++i) names.push_back("user" + std::to_string(i * 7919 % 1000));
        names.push_back("ser1");
        names.push_back("user");
        names.push_back("/");
        names.push_back("");
        names.push_back("xuser12345y");
        names.push_back("u");
        for (int i = 0; i < 600; ++i) names.push_back("r" + std::to_string(i % 97));
        // Longer than any line, so only callers other than the passes give them.
        names.push_back(std::string(150, 'r') + "user12" + std::string(150, 'q'));
        names.push_back(std::string(300, 'r'));
        names.push_back(std::string(299, 'r'));
        for (std::size_t i = 0; i < names.size(); ++i) {
            const int boline = static_cast<int>(i % 3 == 0);
            const std::string dom = i % 5 == 0 ? "mail.example.com" : "example.com";
            walk.addentry(dom, names[i], boline, &wt);
            index.addentry(dom, names[i], boline, &it);
        }
        EXPECT_EQ(shape(index), shape(walk));
        EXPECT_EQ(it.str(), wt.str());
    }
}


// The lists of a NameIndex as plain vectors of names: every find is held
// against a first-match walk, and the pair is then placed as a list would
// place it (appended when new, the stored form replaced where the
// comparison says so).
class PlainLists final : public NameSource {
public:
    PlainLists(MatchRule rule, unsigned keybits, std::size_t owners, std::size_t expected = 0)
        : rule_(rule), index_(rule, *this, keybits) {
        if (expected != 0) index_.expect(expected);
        for (std::size_t i = 0; i < owners; ++i) {
            lists_.emplace_back();
            index_.addowner();
        }
    }
    std::string_view name(std::uint32_t owner, std::size_t pos) const override { return lists_[owner][pos]; }

    // Places one name; fails the test when the index names another record than the walk.
    void place(std::uint32_t owner, const std::string& q, int boline) {
        std::vector<std::string>& list = lists_[owner];
        std::size_t want = NameIndex::npos;
        for (std::size_t pos = 0; pos < list.size() && want == NameIndex::npos; ++pos) {
            if (namematch(rule_, list[pos], q, boline) != 0) want = pos;
        }
        ASSERT_EQ(index_.find(owner, q, boline), want) << "list " << owner << " name '" << q << "' boline " << boline;
        if (want == NameIndex::npos) {
            list.push_back(q);
            index_.append(owner, q);
        } else if (compare(rule_, list[want], q, boline) == Verdict::replace) {
            const std::string old = list[want];
            list[want] = q;
            index_.renamed(owner, want, old);
        }
    }

private:
    MatchRule rule_;
    std::vector<std::vector<std::string>> lists_;
    NameIndex index_;
};

// Grams whose keys agree share one entry of the table and one chain, which
// then holds records of other grams and of other lists. With 0 bits every
// gram of every list shares one chain (and it fills up); with 3, eight.
// Both with a table small enough to be used without fetching ahead, and
// with one made large at its first growth, which is fetched ahead.
TEST(NameIndex, SharedEntriesGiveTheWalksAnswers) {
    const MatchRule rules[] = {MatchRule::domain, MatchRule::email, MatchRule::page};
    unsigned number = 300;
    for (const std::size_t expected : {std::size_t{0}, std::size_t{1} << 18}) {
        for (const unsigned keybits : {0u, 3u, 12u, 32u}) {
            for (const MatchRule rule : rules) {
                ++number;
                SCOPED_TRACE("keybits " + std::to_string(keybits) + " trial " + std::to_string(number) + " expected " +
                             std::to_string(expected));
                std::mt19937 rng(number);
                NameMaker names(rng, "abc./", 16, 300);
                PlainLists lists(rule, keybits, 3, expected);
                for (int i = 0; i < 4000; ++i) {
                    const auto owner = static_cast<std::uint32_t>(names.pick(3));
                    const int boline = rule == MatchRule::email ? static_cast<int>(names.pick(2)) : 0;
                    lists.place(owner, names.next(), boline);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// A gram held by more names than a chain takes: its chain stops growing
// and is never the one scanned. The names below all hold "commo", "ommon"
// and "mmon-"; a name asked for that has no rarer gram than those is found
// by walking the list, one that has one through that gram's chain, and the
// names past the cap must be found as surely as those before it.
TEST(NameIndex, CappedChains) {
    for (const MatchRule rule : {MatchRule::domain, MatchRule::email, MatchRule::page}) {
        for (const unsigned keybits : {0u, 32u}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(rule)) + " keybits " + std::to_string(keybits));
            PlainLists lists(rule, keybits, 2);
            for (int i = 0; i < 1500; ++i) {
                lists.place(0, "common-" + std::to_string(i * 7 % 1500), 0);
                lists.place(1, "x" + std::to_string(i), 0);
                if (HasFatalFailure()) return;
            }
            const std::string asked[] = {
                "common-1023", "common-1024", "common-1025", "common-1499",  // at and past the cap
                "ommon-1024",  "mmon-102",    "common-",     "common",       // the first of them or several
                "ommon",       "commo",       "mmon-",       "mon-1",        // one capped gram alone
                "xcommon-7y",  "common-1500", "",            "mon",          // longer, new, empty, short
                "common-1499/x", "common-0",  "mmon-1499",   "mmon-1499",
            };
            for (const std::string& q : asked) {
                for (const int boline : {0, 1}) {
                    lists.place(0, q, rule == MatchRule::email ? boline : 0);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Every gram of the name asked for is held by more names than a chain
// takes, and the only name holding it comes after all of them: a full
// chain scanned would miss it.
TEST(NameIndex, EveryGramCapped) {
    const std::string q = "aaaaabbbbbaaaaa";
    for (const MatchRule rule : {MatchRule::domain, MatchRule::email, MatchRule::page}) {
        SCOPED_TRACE(static_cast<int>(rule));
        std::mt19937 rng(7);
        PlainLists lists(rule, 32, 1);
        int placed = 0;
        while (placed < 1400) {
            std::string s;  // every 5-gram of a and b is in nearly all of them
            for (int i = 0; i < 110; ++i) s += "ab"[rng() % 2];
            if (s.find(q) != std::string::npos) continue;
            lists.place(0, s, 0);
            if (HasFatalFailure()) return;
            ++placed;
        }
        lists.place(0, "bbb" + q + "b", 0);
        lists.place(0, q, 0);
        lists.place(0, q.substr(1), 0);
        lists.place(0, "ab", 0);
        if (HasFatalFailure()) return;
    }
}


// A short list is walked over its names packed side by side, each after
// its length: one byte below 255, five bytes from there. Names on both
// sides of that edge, before and after the list grows past the walk.
TEST(NameIndex, LongNamesOfAShortList) {
    for (const MatchRule rule : {MatchRule::domain, MatchRule::email, MatchRule::page}) {
        SCOPED_TRACE(static_cast<int>(rule));
        PlainLists lists(rule, 32, 1);
        std::vector<std::string> names;
        for (const std::size_t n : {254u, 255u, 256u, 300u, 0u, 3u}) {
            std::string s;
            for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 5 + n) % 7);
            names.push_back(s);
        }
        for (int round = 0; round < 4; ++round) {
            for (const std::string& s : names) {
                for (const std::string& q : {s, s + "z", "y" + s, s.substr(s.size() / 3), s.substr(0, s.size() / 2)}) {
                    lists.place(0, q, 0);
                    if (HasFatalFailure()) return;
                }
            }
            for (int i = 0; i < 5; ++i) lists.place(0, "n" + std::to_string(round * 5 + i), 0);  // towards the index
        }
    }
}

// A stored name is looked for inside a new one only between the places
// where the new name has its first three bytes and its last three. A list
// of thousands of names, past the size at which those sets stop growing,
// asked for names that hold stored ones at their start, in their middle and
// at their end, names of one and two bytes (which have no such ends) among
// them, and names that only share their ends with stored ones. The table
// of grams, told to expect a few thousand entries, outgrows that guess.
TEST(NameIndex, StoredNamesInsideLongerOnes) {
    for (const MatchRule rule : {MatchRule::domain, MatchRule::email}) {
        SCOPED_TRACE(static_cast<int>(rule));
        PlainLists lists(rule, 32, 1, 3000);
        lists.place(0, "~", 0);
        lists.place(0, "^%", 0);
        std::vector<std::string> stored;
        for (int i = 0; i < 5000; ++i) {
            stored.push_back("n" + std::to_string(i) + "-" + std::to_string(i * 37 % 1000) + "e");
            lists.place(0, stored.back(), 0);
            if (HasFatalFailure()) return;
        }
        for (std::size_t i = 0; i < stored.size(); i += 97) {
            const std::string& s = stored[i];
            const std::string mid = s.substr(0, 3) + "?" + s.substr(s.size() - 3);  // its ends only
            const std::string asked[] = {"xy" + s + "zw", s + "q", "q" + s, s, mid, "a~b", "c^%", "^" + s + "%", s.substr(1)};
            for (const std::string& q : asked) {
                for (const int boline : {0, 1}) {
                    lists.place(0, q, rule == MatchRule::email ? boline : 0);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

}  // namespace
}  // namespace drombix
