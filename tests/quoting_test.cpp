// The mbox quoting and the look for HTML a part at a time: the same result
// as on the whole body, however it is cut.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cabinet/mbox.h"
#include "cabinet/message.h"
#include "cabinet/quoting.h"

namespace {

namespace cab = drombix::cabinet;

// A body of the bytes the quoting looks at, and others.
std::string randombody(std::mt19937& rng) {
    // The bits are halves and near misses, so joining them at random makes the cases that matter:
    // "<htm" then "l>" gives "<html>", "\r" then "\n" gives a line end, ">" then "From " gives a
    // quoted line.
    static const std::vector<std::string> bits = {"From ", ">", ">>From ", "From", "Fro", "\r", "\n", "\r\n", "\x7f",
                                                  "\r\x7f", "x", "abc def", "<html", "<HTML>", "<htm", "l>", " "};
    std::string s;
    const std::size_t n = rng() % 40;
    for (std::size_t i = 0; i < n; ++i) s += bits[rng() % bits.size()];
    return s;
}

TEST(Quoting, PartsGiveTheBytesOfTheWhole) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        const std::string body = randombody(rng);
        std::string whole;
        cab::appendbody(body, whole);
        std::string parts;
        cab::BodyQuoter q;
        std::size_t at = 0;
        while (at < body.size()) {
            // rng() % 6 may be 0, which hands the quoter an empty part and leaves `at` where it
            // was.
            const std::size_t n = std::min<std::size_t>(body.size() - at, rng() % 6);
            q.feed(std::string_view(body).substr(at, n), parts);
            at += n;
        }
        // end() comes after the last part; for an empty body it is the one call the quoter gets.
        q.end(parts);
        ASSERT_EQ(parts, whole) << "body " << testing::PrintToString(body);
    }
}

TEST(Quoting, HtmlIsFoundAcrossTheCuts) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        const std::string body = randombody(rng);
        cab::HtmlScan scan;
        std::size_t at = 0;
        while (at < body.size()) {
            // Parts of 1 to 5 bytes: "<html" has 5, so it may lie within one part or be spread
            // over as many as five.
            const std::size_t n = std::min<std::size_t>(body.size() - at, 1 + rng() % 5);
            scan.feed(std::string_view(body).substr(at, n));
            at += n;
        }
        std::string lower = body;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(scan.found(), lower.find("<html") != std::string::npos) << testing::PrintToString(body);
    }
}

}  // namespace
