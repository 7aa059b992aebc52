// The mbox export takes a body in pieces that may end anywhere, even
// inside a line or between the CR and the LF of a line end: the bytes are
// the same as for the body in one piece.
#include "cabinet/mbox.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "textout.h"

namespace {

namespace cab = drombix::cabinet;

std::string made(const std::string& body, const std::vector<std::size_t>& cuts) {
    drombix::StringOut out;
    cab::MboxExport mbox(out);
    cab::MailData mail;
    cab::MailItem item;
    item.mail = &mail;
    item.header = "From: a@example.com\nSubject: s\n";
    item.sender = "a@example.com";
    cab::MessageOut m;
    mbox.begin(item, m);
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        mbox.body(item, std::string_view(body).substr(at, cut - at), m);
        at = cut;
    }
    mbox.body(item, std::string_view(body).substr(at), m);
    mbox.end(item, m);
    mbox.take(item, m);
    return out.str();
}

TEST(MboxExport, ABodyInPiecesMakesTheSameBytes) {
    const std::vector<std::string> bodies = {
        "", "one line", "one line\r\n", "From here\r\n>From there\r\nx\x7f>>From y\rz\r",
        "a\r\n\r\n\r\nFrom \r\nFrom", std::string(5000, 'x') + "\r\nFrom " + std::string(3000, '>') + "From end",
    };
    std::mt19937 rng(7);
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 40));
        const std::string whole = made(body, {});
        EXPECT_NE(whole.find("\n\n"), std::string::npos);
        // Every cut of one, then random cuts of many.
        for (std::size_t c = 0; c <= body.size() && c < 64; ++c) EXPECT_EQ(made(body, {c}), whole) << c;
        for (int round = 0; round < 50; ++round) {
            std::vector<std::size_t> cuts;
            std::size_t at = 0;
            while (at < body.size()) {
                at += 1 + rng() % 7;
                if (at <= body.size()) cuts.push_back(at);
            }
            EXPECT_EQ(made(body, cuts), whole);
        }
    }
    EXPECT_EQ(made("From here\r\nok", {}),
              "From a@example.com Thu Jan  1 00:00:00 1970\nFrom: a@example.com\nSubject: s\n\n>From here\nok\n\n");
}

}  // namespace
