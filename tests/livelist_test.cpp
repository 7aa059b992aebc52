#include "extract/livelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drombix.h"
#include "extract/outputs.h"

namespace drombix {
namespace {

// Every domain and name of a list, in order.
std::string listing(const DomainList& list) {
    std::string s;
    for (const domain* d = list.head(); d != nullptr; d = d->nxt) {
        s += d->domnm + ":";
        for (const local* l = d->loc; l != nullptr; l = l->nxt) s += " " + l->locnm;
        s += "\n";
    }
    return s;
}

// The list of `row` as reading the lines back builds it.
std::string readback(const OutputRow& row, const std::vector<std::string>& lines) {
    DomainList list(row.kind);
    for (const std::string& l : lines) {
        LineBuf s;
        const std::string line = l.substr(0, kLineSize - 2) + "\n";
        line.copy(s.s, line.size());
        row.scan(s.s, list, nullptr);
    }
    return listing(list);
}

const std::vector<std::string> kLines = {
    "Mail Ann.Lee@EXAMPLE.COM or x@localhost, then mary@Example.NET",
    "no find here: http:/ nor http//x nor @ alone",
    "ann@example.com wrote: see http://WWW.Example.COM/Index.html and /xxkim@example.com",
    "http://example.org/news/ and http://www.example.com/Index.html, pat@example.commercial",
    "",
    "ends with http:",
    "bob@x.org http://a.b.com/http://c.d.com/",
    std::string(126, 'h') + "@example.com",
};

// A buffer the cleaner's writer hands over: whole lines with CR LF.
std::string buffer(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::string b;
    for (std::size_t i = from; i < to; ++i) b += lines[i] + "\r\n";
    return b;
}

// Fed the written text in buffers of whole lines, the live list of each
// row equals the list reading the same lines back builds, however the
// lines are split into buffers.
TEST(LiveList, EqualsTheListReadBack) {
    for (const OutputRow& row : outputrows()) {
        SCOPED_TRACE(row.ext);
        const std::string want = readback(row, kLines);
        EXPECT_NE(want, "");
        for (std::size_t split = 0; split <= kLines.size(); ++split) {
            LiveList live(row);
            const std::string a = buffer(kLines, 0, split);
            const std::string b = buffer(kLines, split, kLines.size());
            live.take(a.data(), a.size());
            live.take(b.data(), b.size());
            const auto list = live.list();
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(listing(*list), want) << "split after line " << split;
        }
    }
}

// A list that took no text at all is the empty list, given once.
TEST(LiveList, NoTextGivesTheEmptyListOnce) {
    for (const OutputRow& row : outputrows()) {
        LiveList live(row);
        const auto list = live.list();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(listing(*list), readback(row, {}));
        EXPECT_EQ(live.list(), nullptr);
    }
}

// A reader that got no thread gives no list, so that the run reads the
// file back instead.
TEST(LiveList, LostGivesNoList) {
    LiveList live(outputrows()[0]);
    const std::string a = buffer(kLines, 0, 2);
    live.take(a.data(), a.size());
    live.lost();
    live.take(a.data(), a.size());
    EXPECT_EQ(live.list(), nullptr);
}

}  // namespace
}  // namespace drombix
