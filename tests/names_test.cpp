#include "extract/names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drombix.h"
#include "extract/domlist.h"
#include "support/namemaker.h"
#include "extract/plainlist.h"

namespace drombix {
namespace {

using test::NameMaker;

// The index asks namematch, the lists apply domcmp, emlcmp and pagecmp:
// both must give the same answers.
TEST(Names, MatchAgreesWithTheComparisons) {
    std::mt19937 rng(7u);
    NameMaker names(rng, "ab./", 9, 40);
    for (int i = 0; i < 200000; ++i) {
        const std::string stored = names.next();
        const std::string newnm = names.next();
        const int boline = static_cast<int>(names.pick(2));
        SCOPED_TRACE("stored '" + stored + "' new '" + newnm + "' boline " + std::to_string(boline));
        domain d;
        d.domnm = stored;
        ASSERT_EQ(namematch(MatchRule::domain, stored, newnm, boline), domcmp(d, newnm) == 0 ? 1 : 0);
        local l;
        l.locnm = stored;
        ASSERT_EQ(namematch(MatchRule::email, stored, newnm, boline), emlcmp(l, newnm, boline) == 0 ? 1 : 0);
        local page;
        page.locnm = stored;
        ASSERT_EQ(namematch(MatchRule::page, stored, newnm, boline), pagecmp(page, newnm) == 0 ? 1 : 0);
    }
}


// A record's name is held inside it up to 15 bytes and on the heap past
// that: every length on both sides of the edge keeps its bytes and its
// NUL, through copies, moves and new forms of either kind.
TEST(Names, StoredNameKeepsItsBytes) {
    std::vector<std::string> forms;
    for (const std::size_t n : {0u, 1u, 14u, 15u, 16u, 17u, 40u, 127u, 300u}) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + n) % 26);
        forms.push_back(s);
    }
    const auto same = [](const StoredName& got, const std::string& want) {
        EXPECT_EQ(std::string(got.view()), want);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(got.data()[want.size()], '\0') << want;
        EXPECT_EQ(std::strlen(got.data()), want.size()) << want;
    };
    for (const std::string& a : forms) {
        StoredName n(a);
        same(n, a);
        for (const std::string& b : forms) {
            StoredName m(n);  // a copy owns its own bytes
            m = b;
            same(m, b);
            same(n, a);
            StoredName moved(std::move(m));
            same(moved, b);
            same(m, "");
            m = moved;
            moved.assign(a);
            same(m, b);
            same(moved, a);
            moved = std::move(m);
            same(moved, b);
        }
    }
}

}  // namespace
}  // namespace drombix
