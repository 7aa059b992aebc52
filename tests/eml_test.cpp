#include "cabinet/eml.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cabinet/dates.h"
#include "cabinet/mail.h"
#include "cabinet/mbox.h"
#include "cabinet/message.h"
#include "textout.h"

namespace drombix::cabinet {
namespace {

std::string eml(const std::string& mbox) {
    std::string out;
    emlfrommbox(mbox, out);
    return out;
}

TEST(Eml, TheMboxMessageBecomesOneFile) {
    struct Row {
        std::string mbox, want;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"From a@b Sat Dec  6 11:03:14 2003\nSubject: x\n\nbody\n\n", "Subject: x\r\n\r\nbody\r\n", "plain"},
        {"From a@b Sat Dec  6 11:03:14 2003\nS: x\n\n>From here\n>>From there\n>>>From x\n\n",
         "S: x\r\n\r\nFrom here\r\n>From there\r\n>>From x\r\n", "the quoting undone, one '>' a line"},
        {"From a@b Sat Dec  6 11:03:14 2003\nS: x\n\n>From\n> From x\n>Fromage\nFrom: y\n\n",
         "S: x\r\n\r\n>From\r\n> From x\r\n>Fromage\r\nFrom: y\r\n", "lines that were never quoted stay"},
        {"From a@b Sat Dec  6 11:03:14 2003\nS: x\n\na lone\rcarriage\n\n", "S: x\r\n\r\na lone\rcarriage\r\n",
         "a lone CR stays as stored"},
        {"From a@b Sat Dec  6 11:03:14 2003\nS: x\n\n\n\n\n", "S: x\r\n\r\n\r\n\r\n", "empty lines at the end"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(eml(r.mbox), r.want);
    }
}

// Whatever the body, the .eml file holds it as the mbox does, its LF made
// CR LF: the quoting is undone exactly.
TEST(Eml, BodiesComeBackAsStored) {
    const std::vector<std::string> bodies = {
        "From me\r\n>From you\r\n>>From them\r\nFrom", "no line end", "\x7f" "From\x7f" "From x\x7f",
        ">>>>From deep\n\n\nFrom ", "",
    };
    for (const std::string& b : bodies) {
        SCOPED_TRACE(b);
        MailData d;
        MailItem item;
        item.mail = &d;
        item.header = "From: a@example.com\nSubject: s\n";
        item.sender = "a@example.com";
        StringOut unused;
        MboxExport format(unused);
        MessageOut out;
        format.begin(item, out);
        format.body(item, b, out);
        format.end(item, out);
        const std::string mbox = out.text;
        const std::string file = eml(mbox);
        const std::size_t cut = file.find("\r\n\r\n");
        ASSERT_NE(cut, std::string::npos);
        std::string want;
        for (const char c : lfonly(b)) {
            if (c == '\n') want += '\r';
            want += c;
        }
        if (!b.empty() && want.size() >= 2 && want.compare(want.size() - 2, 2, "\r\n") != 0) want += "\r\n";
        EXPECT_EQ(file.substr(cut + 4), want);
        EXPECT_EQ(file.find("\nFrom a@example.com"), std::string::npos);
    }
}

TEST(Eml, TheFromLineGivesTheMoment) {
    for (const std::int64_t t : {std::int64_t{0}, std::int64_t{315532800}, std::int64_t{1070708594},
                                 std::int64_t{4102444799}, std::int64_t{951782400}}) {
        std::int64_t got = -1;
        ASSERT_TRUE(fromlinetime("From x@y " + asctimeutc(t) + "\nA: b\n\n\n", got)) << t;
        EXPECT_EQ(got, t);
    }
    std::int64_t got = 0;
    EXPECT_FALSE(fromlinetime("From x@y yesterday\n", got));
    EXPECT_FALSE(fromlinetime("From x@y Sat Foo  6 11:03:14 2003\n", got));
}

// A message of the bytes the file's form looks at, cut at random, gives
// the bytes of the whole; the same converter goes on with the next one.
TEST(Eml, PiecesGiveTheBytesOfTheWhole) {
    static const std::vector<std::string> bits = {"From ", ">", ">>From ", ">From", "From", "Fro", ">Fro", "\n",
                                                  "\r\n", "\r", "x", " ", "abc"};
    std::mt19937 rng(5);
    EmlFromMbox form;
    for (int round = 0; round < 20000; ++round) {
        std::string mbox;
        const std::size_t n = rng() % 40;
        for (std::size_t i = 0; i < n; ++i) mbox += bits[rng() % bits.size()];
        if (rng() % 2 == 0) mbox += "\n\n";
        std::string parts;
        std::size_t at = 0;
        while (at < mbox.size()) {
            const std::size_t k = std::min<std::size_t>(mbox.size() - at, rng() % 7);
            form.feed(std::string_view(mbox).substr(at, k), parts);
            at += k;
        }
        form.end(parts);
        ASSERT_EQ(parts, eml(mbox)) << "message " << testing::PrintToString(mbox);
    }
}

}  // namespace
}  // namespace drombix::cabinet
