#include "extract/names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "drombix.h"
#include "extract/domlist.h"
#include "support/namemaker.h"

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

}  // namespace
}  // namespace drombix
