// DOS text files: CR LF written on every platform, CR LF read back as one
// line feed, fgets-like line reads, and every failed write reported.
#include "platform/textreader.h"

#include <gtest/gtest.h>

#include "testutil.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "drombix.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using drombix::test::slurp;
using drombix::test::TempDir;

using drombix::TextReader;
namespace fs = std::filesystem;
using namespace std::string_literals;



// Every line that getline hands back from `bytes` with a buffer of `size`.
std::vector<std::string> lines(const TempDir& dir, const std::string& bytes, std::size_t size = 128) {
    TextReader r;
    EXPECT_TRUE(r.open(dir.file("in.txt", bytes)));
    std::vector<char> buf(size, 'x');
    std::vector<std::string> got;
    while (r.getline(buf.data(), size)) got.emplace_back(buf.data());
    EXPECT_EQ(buf[0], '\0');
    return got;
}

TEST(TextReader, ReaderFoldsCrLf) {
    TempDir dir;
    struct Row {
        std::string bytes;
        std::vector<std::string> expected;
        std::string why;
    };
    const Row rows[] = {
        {"", {}, "empty file: no line"},
        {"one\r\ntwo\r\n", {"one\n", "two\n"}, "CR LF reads as one line feed"},
        {"one\ntwo", {"one\n", "two"}, "bare LF kept; a last line without end"},
        {"a\rb\r\r\n", {"a\rb\r\n"}, "a CR not before LF stays"},
        {"\r\n\r\n", {"\n", "\n"}, "empty lines"},
        {"x\r", {"x\r"}, "CR at the very end"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(lines(dir, r.bytes), r.expected);
    }
}

TEST(TextReader, ReaderTakesAtMostSizeMinusOne) {
    TempDir dir;
    const std::string full(126, 'a');
    // The longest cleaned line with its CR LF arrives whole in 128 bytes: the
    // CR is the 127th byte, and the LF after it is folded in.
    EXPECT_EQ(lines(dir, full + "\r\n" + "b\r\n"), (std::vector<std::string>{full + "\n", "b\n"}));
    const std::string longer(127, 'a');
    EXPECT_EQ(lines(dir, longer + "\r\n"), (std::vector<std::string>{longer, "\n"}));
    EXPECT_EQ(lines(dir, "abcdef\r\n", 4), (std::vector<std::string>{"abc", "def", "\n"}));
}

TEST(TextReader, ReaderAcrossItsBufferBoundary) {
    // A CR LF pair split by the reader's 1 MiB block boundary, also where a
    // line read stops at its size limit right on the CR, reads as anywhere else.
    TempDir dir;
    const std::size_t block = 1u << 20;
    for (const std::size_t cr : {block - 2, block - 1, block}) {
        for (const std::size_t glen : {std::size_t{5}, std::size_t{126}, std::size_t{127 * 3 + 126}, std::size_t{200}}) {
            const std::string bytes =
                std::string(cr - glen - 2, 'f') + "\r\n" + std::string(glen, 'g') + "\r\nlast\r\n";
            TextReader r;
            ASSERT_TRUE(r.open(dir.file("big.txt", bytes)));
            char buf[128];
            std::string got;
            while (r.getline(buf, sizeof buf)) got += buf;
            const std::string expected = std::string(cr - glen - 2, 'f') + "\n" + std::string(glen, 'g') + "\nlast\n";
            EXPECT_EQ(got, expected) << "CR at " << cr << ", line of " << glen;
        }
    }
}

TEST(TextReader, ReaderRewindsAndReopens) {
    TempDir dir;
    TextReader r;
    EXPECT_FALSE(r.open(dir.path("missing.txt")));
    ASSERT_TRUE(r.open(dir.file("a.txt", "first\r\nsecond\r\n")));
    char buf[128];
    while (r.getline(buf, sizeof buf)) {
    }
    r.rewind();
    ASSERT_TRUE(r.getline(buf, sizeof buf));
    EXPECT_STREQ(buf, "first\n");
    ASSERT_TRUE(r.open(dir.file("b.txt", "other\r\n")));
    ASSERT_TRUE(r.getline(buf, sizeof buf));
    EXPECT_STREQ(buf, "other\n");
    r.close();
    EXPECT_FALSE(r.isopen());
    r.close();
}

}  // namespace

