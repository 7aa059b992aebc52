#include "machinery/fasttext.h"
#include "extract/livelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "drombix.h"
#include "driver/outputtable.h"
#include "extract/outputs.h"
#include "platform/textwriter.h"
#include "testutil.h"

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
    ListBuilder builder(list);
    for (const std::string& l : lines) {
        LineBuf s;
        const std::string line = l.substr(0, kLineSize - 2) + "\n";
        line.copy(s.s, line.size());
        row.scan(s.s, builder, nullptr);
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
        SCOPED_TRACE(drombix::outputof(row).name);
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

// The whole text handed over at once, whose count of marks sizes the
// list's first tables, gives the same list; so does a text whose lines
// repeat one name many times (far fewer names than marks).
TEST(LiveList, WholeTextEqualsTheListReadBack) {
    std::vector<std::string> repeated = kLines;
    for (int i = 0; i < 3000; ++i) repeated.push_back("again ann@example.com http://www.example.com/a");
    using Lines = std::vector<std::string>;
    for (const Lines* lines : std::vector<const Lines*>{&kLines, &repeated}) {
        for (const OutputRow& row : outputrows()) {
            SCOPED_TRACE(drombix::outputof(row).name);
            const std::string want = readback(row, *lines);
            LiveList live(row);
            const std::string all = buffer(*lines, 0, lines->size());
            live.takewhole(all.data(), all.size());
            const auto list = live.list();
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(listing(*list), want);
        }
    }
}

// The marks counted are the places of the row's needle, wherever they
// stand (the line scanner decides which are finds).
TEST(LiveList, CountsTheMarksOfTheText) {
    const OutputRow& mail = outputrows()[0];
    const OutputRow& links = outputrows()[1];
    ASSERT_EQ(mail.kind, NameKind::email);
    ASSERT_EQ(links.kind, NameKind::page);
    struct Row {
        const char* text;
        std::size_t mails;
        std::size_t links;
    };
    const Row rows[] = {
        {"", 0, 0},
        {"@", 1, 0},
        {"a@b @@ c@", 4, 0},
        {"http://", 0, 1},
        {"http:/ http// ttp:// http:", 0, 0},
        {"xhttp://a.b/http://c@d\r\nhttp://", 1, 3},
    };
    for (const Row& r : rows) {
        const std::string t = r.text;
        EXPECT_EQ(countmarks(mail, t.data(), t.size()), r.mails) << t;
        EXPECT_EQ(countmarks(links, t.data(), t.size()), r.links) << t;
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

// The text a list's file gets from the list as the run writes it.
std::string filetext(const OutputRow& row, const DomainList& list, const test::TempDir& dir) {
    TextWriter w;
    EXPECT_TRUE(w.open(dir.path("want")));
    (void)row.write(list, w);
    w.close();
    return test::slurp(dir.path("want"));
}

// At its end the list makes its file's text ahead, held in the writer's
// first buffer: kept, the file is the one the run would write, with the
// same counts. A text longer than the buffer is left to the run: nothing
// made ahead, nothing in the file.
TEST(LiveList, MakesItsTextAheadWhereItFits) {
    test::TempDir dir;
    std::vector<std::string> many;
    for (int i = 0; i < 40000; ++i) {
        many.push_back("u" + std::to_string(i) + "@d" + std::to_string(i % 5000) + ".example.com http://w" +
                       std::to_string(i) + ".example.org/p" + std::to_string(i));
    }
    for (const OutputRow& row : outputrows()) {
        const std::vector<std::string>* const cases[] = {&kLines, &many};
        for (const std::vector<std::string>* lines : cases) {
            SCOPED_TRACE(std::string(drombix::outputof(row).name) + (lines == &many ? " long" : " short"));
            TextWriter file;
            ASSERT_TRUE(file.open(dir.path("made")));
            LiveList live(row, &file);
            const std::string text = buffer(*lines, 0, lines->size());
            live.take(text.data(), text.size());
            live.end();
            const ListCounts* made = live.written();
            const auto list = live.list();
            ASSERT_NE(list, nullptr);
            const std::string want = filetext(row, *list, dir);
            if (lines == &many) {
                ASSERT_GT(want.size(), FastText::kMaxRoom);
                EXPECT_EQ(made, nullptr);
                file.close();
                EXPECT_EQ(test::slurp(dir.path("made")), "");
                continue;
            }
            ASSERT_NE(made, nullptr);
            TextWriter again;
            ASSERT_TRUE(again.open(dir.path("again")));
            const ListCounts n = row.write(*list, again);
            EXPECT_EQ(made->domains, n.domains);
            EXPECT_EQ(made->names, n.names);
            FastText(file).keep();
            file.close();
            EXPECT_EQ(test::slurp(dir.path("made")), want);
        }
    }
}

// Random lines of every length a cleaned line has, finds anywhere in
// them (the first bytes of a buffer and long lines too), in buffers cut
// at random line ends: each live list equals the list read back.
TEST(LiveList, RandomLinesEqualTheListReadBack) {
    static const std::string kPieces[] = {"joe@example.com", "A.B@Mail.EXAMPLE.org", "http://www.example.com/x",
                                          "http://a.b.co.uk", "see ", "x", "@", ":", "http:", " ", "-", "/ab"};
    std::mt19937 rng(41u);
    std::uniform_int_distribution<std::size_t> piece(0, sizeof kPieces / sizeof kPieces[0] - 1);
    std::uniform_int_distribution<std::size_t> len(0, kLineSize - 2);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            const std::size_t want = len(rng) % (i % 7 == 0 ? kLineSize - 1 : 40);
            std::string line;
            while (line.size() < want) line += kPieces[piece(rng)];
            line.resize(want);
            lines.push_back(line);
        }
        for (const OutputRow& row : outputrows()) {
            const std::string want = readback(row, lines);
            LiveList live(row);
            for (std::size_t from = 0; from < lines.size();) {
                const std::size_t to = std::min(lines.size(), from + 1 + rng() % 60);
                const std::string b = buffer(lines, from, to);
                live.take(b.data(), b.size());
                from = to;
            }
            const auto list = live.list();
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(listing(*list), want) << drombix::outputof(row).name << " round " << round;
        }
    }
}

}  // namespace
}  // namespace drombix
