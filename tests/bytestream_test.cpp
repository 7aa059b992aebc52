// The raw byte stream: end-of-file indicator, offsets, line reads and
// repositioning, and the push-back the step-by-step marker test puts over it, over real files in a temp folder and with blocks small
// enough that every rule is also exercised across block boundaries.
#include "platform/bytestream.h"

#include <gtest/gtest.h>

#include "support/refclean.h"
#include "testutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using drombix::test::slurp;
using drombix::test::TempDir;

using drombix::ByteStream;
using drombix::test::PushbackStream;
namespace fs = std::filesystem;


// Block sizes: the smallest allowed, odd ones, and the default.
constexpr std::size_t kBlocks[] = {ByteStream::kMinBlock, 67, 1000, ByteStream::kBlockSize};

std::string pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + i / 251) % 256);
    return s;
}

TEST(ByteStream, EofIsSetOnlyByTheReadThatFindsTheEnd) {
    TempDir tmp;
    const std::string p = tmp.file("ab", "ab");
    ByteStream in;
    ASSERT_TRUE(in.open(p));
    EXPECT_EQ(in.getc(), 'a');
    EXPECT_EQ(in.getc(), 'b');
    EXPECT_FALSE(in.eof()) << "reading the last byte does not set the indicator";
    EXPECT_EQ(in.getc(), ByteStream::kEof);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.error());
    EXPECT_EQ(in.getc(), ByteStream::kEof);
    EXPECT_EQ(in.tell(), 2);
}

TEST(ByteStream, ReadsEveryByteInOrderAcrossBlocks) {
    TempDir tmp;
    const std::string data = pattern(5000);
    const std::string p = tmp.file("pat", data);
    for (std::size_t block : kBlocks) {
        SCOPED_TRACE(block);
        ByteStream in(block);
        ASSERT_TRUE(in.open(p));
        std::string got;
        for (int c = in.getc(); c != ByteStream::kEof; c = in.getc()) got += static_cast<char>(c);
        EXPECT_EQ(got, data);
        EXPECT_EQ(in.tell(), 5000);
    }
}

// The first block asked for ahead, before any read, with the blocks of the
// heap or of a mapping of their own: what follows reads the same bytes
// whether it takes that block as it is, skips into or past it, or closes
// the stream without reading at all; the stream then opens again.
TEST(ByteStream, FirstBlockReadAheadServesEveryStart) {
    TempDir tmp;
    // Larger than the largest block, so that every block size reads ahead.
    const std::string data = pattern(ByteStream::kBlockSize + 5000);
    const std::string p = tmp.file("pat", data);
    struct Case {
        const char* what;
        std::int64_t seekto;  // -1: no skip before the reads
        bool read;
    };
    const Case cases[] = {
        {"read from the start", -1, true},
        {"skip near the start", 40, true},
        {"skip a few small blocks on", 3000, true},
        {"skip past the largest block", static_cast<std::int64_t>(ByteStream::kBlockSize) + 100, true},
        {"closed unread", -1, false},
    };
    for (std::size_t block : {std::size_t{1000}, ByteStream::kMinBlock, std::size_t{8192}, ByteStream::kBlockSize}) {
        for (const bool mapped : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block) + (mapped ? ", mapped" : ""));
                ByteStream in(block);
                ASSERT_TRUE(in.open(p));
                in.beginread(mapped);
                in.beginread(mapped);  // asked once only
                if (!c.read) {
                    in.close();
                    EXPECT_FALSE(in.isopen());
                    continue;
                }
                const std::size_t from = c.seekto < 0 ? 0 : static_cast<std::size_t>(c.seekto);
                if (c.seekto >= 0) in.seek(c.seekto);
                std::string got;
                for (int ch = in.getc(); ch != ByteStream::kEof; ch = in.getc()) got += static_cast<char>(ch);
                EXPECT_TRUE(got == data.substr(from)) << got.size();
                EXPECT_TRUE(in.eof());
                EXPECT_FALSE(in.error());
                // Once reading has begun it asks for nothing more.
                in.beginread(mapped);
                EXPECT_EQ(in.getc(), ByteStream::kEof);
                // Opened again, the stream reads the file from its start.
                ASSERT_TRUE(in.open(p));
                in.beginread(mapped);
                EXPECT_EQ(in.getc(), static_cast<unsigned char>(data[0]));
            }
        }
    }
}

TEST(ByteStream, FileThatGrowsAfterTheOpenIsReadToItsNewEnd) {
    // The block is sized to the file at the open; what is added later is
    // read all the same, in blocks of that size.
    TempDir tmp;
    const std::string data = pattern(5000);
    const std::string p = tmp.file("grow", data.substr(0, 100));
    ByteStream in;
    ASSERT_TRUE(in.open(p));
    EXPECT_EQ(in.getc(), static_cast<unsigned char>(data[0]));
    {
        std::ofstream f(p, std::ios::binary | std::ios::app);
        f << data.substr(100);
    }
    std::string got(1, data[0]);
    for (int c = in.getc(); c != ByteStream::kEof; c = in.getc()) got += static_cast<char>(c);
    EXPECT_EQ(got, data);
    EXPECT_EQ(in.tell(), 5000);
    // Opened again, larger, the same stream reads it whole.
    ASSERT_TRUE(in.open(p));
    in.seek(4990);
    std::string tail;
    for (int c = in.getc(); c != ByteStream::kEof; c = in.getc()) tail += static_cast<char>(c);
    EXPECT_EQ(tail, data.substr(4990));
}

TEST(ByteStream, PushedBackByteIsReadAgainAndCountsAsUnread) {
    TempDir tmp;
    const std::string p = tmp.file("xyz", "xyz");
    ByteStream raw(ByteStream::kMinBlock);
    ASSERT_TRUE(raw.open(p));
    PushbackStream in(raw);
    EXPECT_EQ(in.getc(), 'x');
    EXPECT_EQ(in.tell(), 1);
    in.ungetc('x');
    EXPECT_EQ(in.tell(), 0);
    EXPECT_EQ(in.getc(), 'x');
    EXPECT_EQ(in.getc(), 'y');
    // A different byte pushed back is returned, but a reposition drops it.
    in.ungetc('Q');
    EXPECT_EQ(in.tell(), 1);
    EXPECT_EQ(in.getc(), 'Q');
    in.ungetc('Q');
    in.seek(1);
    EXPECT_EQ(in.getc(), 'y');
    in.seek(0);
    EXPECT_EQ(in.getc(), 'x');
    // Push-back after the end clears the indicator.
    in.seek(3);
    EXPECT_EQ(in.getc(), ByteStream::kEof);
    ASSERT_TRUE(in.eof());
    in.ungetc('z');
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(in.getc(), 'z');
    EXPECT_EQ(in.getc(), ByteStream::kEof);
}

TEST(ByteStream, GetlineTakesAtMostSizeMinusOneAndStopsAfterLineFeed) {
    struct Row {
        std::string file;
        std::size_t size;
        std::string expected;
        bool eof;
        const char* why;
    };
    const Row rows[] = {
        {"abc\ndef", 50, "abc\n", false, "stops after the line feed, which is stored"},
        {"abcdef", 4, "abc", false, "size 4 takes 3 bytes"},
        {"ab", 50, "ab", true, "stops at the end and sets the indicator"},
        {std::string("a\0b\rc\x7f\x1a\n", 8), 50, std::string("a\0b\rc\x7f\x1a\n", 8), false,
         "zero, CR, delete and 0x1A are ordinary bytes"},
        {"\nabc", 50, "\n", false, "a line feed first gives a line of one byte"},
        {"abc", 1, "", false, "size 1 reads nothing"},
        {"", 50, "", true, "an empty file"},
    };
    TempDir tmp;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const std::string p = tmp.file("line", r.file);
        ByteStream in;
        ASSERT_TRUE(in.open(p));
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        const std::size_t n = drombix::test::getline(in, buf, r.size);
        EXPECT_EQ(n, r.expected.size());
        EXPECT_EQ(std::string(buf, n), r.expected);
        EXPECT_EQ(buf[n], '\0');
        EXPECT_EQ(in.eof(), r.eof);
        EXPECT_EQ(in.tell(), static_cast<std::int64_t>(r.expected.size()));
    }
}

TEST(ByteStream, GetlineAcrossBlockBoundaries) {
    TempDir tmp;
    const std::string data = std::string(100, 'a') + "\n" + std::string(30, 'b');
    const std::string p = tmp.file("long", data);
    ByteStream in(ByteStream::kMinBlock);
    ASSERT_TRUE(in.open(p));
    for (int i = 0; i < 60; ++i) in.getc();
    char buf[200];
    EXPECT_EQ(drombix::test::getline(in, buf, sizeof buf), 41u);
    EXPECT_EQ(std::string(buf), std::string(40, 'a') + "\n");
    EXPECT_EQ(drombix::test::getline(in, buf, sizeof buf), 30u);
    EXPECT_EQ(std::string(buf), std::string(30, 'b'));
    EXPECT_TRUE(in.eof());
}

TEST(ByteStream, SeekDropsReadAheadClearsEofAndAcceptsOffsetsPastTheEnd) {
    TempDir tmp;
    const std::string data = pattern(3000);
    const std::string p = tmp.file("pat", data);
    // Offsets inside the current block, behind it, ahead of it, at and past the end.
    const std::int64_t targets[] = {0, 5, 2999, 1500, 64, 3000, 10000, 1, 2000, 1999};
    for (std::size_t block : kBlocks) {
        SCOPED_TRACE(block);
        ByteStream in(block);
        ASSERT_TRUE(in.open(p));
        for (std::int64_t t : targets) {
            SCOPED_TRACE(t);
            in.seek(t);
            EXPECT_FALSE(in.eof());
            EXPECT_EQ(in.tell(), t);
            const int c = in.getc();
            if (t < 3000) {
                EXPECT_EQ(c, static_cast<unsigned char>(data[static_cast<std::size_t>(t)]));
                EXPECT_EQ(in.tell(), t + 1);
                EXPECT_FALSE(in.eof());
            } else {
                EXPECT_EQ(c, ByteStream::kEof);
                EXPECT_TRUE(in.eof());
            }
        }
    }
}

TEST(ByteStream, LookAheadPatternReturnsToTheByteAfter) {
    // What the marker test does at every 'A': push back, note the offset,
    // read a line of at most 49 bytes, go to the offset plus one.
    TempDir tmp;
    const std::string data = pattern(700);
    const std::string p = tmp.file("pat", data);
    for (std::size_t block : kBlocks) {
        SCOPED_TRACE(block);
        ByteStream raw(block);
        ASSERT_TRUE(raw.open(p));
        PushbackStream in(raw);
        std::string got;
        for (int c = in.getc(); c != ByteStream::kEof; c = in.getc()) {
            got += static_cast<char>(c);
            in.ungetc(c);
            const std::int64_t at = in.tell();
            char msg[50];
            drombix::test::getline(in, msg, sizeof msg);
            in.seek(at + 1);
        }
        EXPECT_EQ(got, data);
    }
}

TEST(ByteStream, FillPeekAdvanceServeTheBlock) {
    TempDir tmp;
    const std::string data = pattern(300);
    const std::string p = tmp.file("pat", data);
    ByteStream in(ByteStream::kMinBlock);
    ASSERT_TRUE(in.open(p));
    std::string got;
    std::size_t step = 1;
    while (in.fill(ByteStream::kMinBlock) > 0) {
        const std::size_t k = std::min(step++ % 50, in.buffered());
        EXPECT_GE(in.buffered(), std::min<std::size_t>(ByteStream::kMinBlock, 300 - got.size()));
        got.append(reinterpret_cast<const char*>(in.peek()), k);
        in.advance(k);
        EXPECT_EQ(in.tell(), static_cast<std::int64_t>(got.size()));
    }
    EXPECT_EQ(got, data);
    EXPECT_FALSE(in.eof()) << "fill never sets the indicator";
    EXPECT_EQ(in.getc(), ByteStream::kEof);
    EXPECT_TRUE(in.eof());
}

TEST(ByteStream, OpenRefusesMissingFilesAndDirectories) {
    TempDir tmp;
    ByteStream in;
    EXPECT_FALSE(in.open((tmp.path() / "missing").string()));
    EXPECT_FALSE(in.isopen());
    EXPECT_FALSE(in.open(tmp.path().string()));
    EXPECT_FALSE(in.isopen());
    EXPECT_TRUE(in.open(tmp.file("f", "x")));
    EXPECT_TRUE(in.isopen());
    in.close();
    in.close();
    EXPECT_FALSE(in.isopen());
}

// A stream closed halfway gives its blocks back: it stands where it was,
// reads nothing more, and once opened again (on a smaller file, then on a
// larger one than the blocks) reads each file whole from its start.
TEST(ByteStream, ClosedHalfwayReadsNothingAndReopensWhole) {
    TempDir tmp;
    const std::string big = pattern(5000);
    const std::string small = pattern(300);
    const std::string pbig = tmp.file("big", big);
    const std::string psmall = tmp.file("small", small);
    for (std::size_t block : kBlocks) {
        SCOPED_TRACE(block);
        ByteStream in(block);
        ASSERT_TRUE(in.open(pbig));
        for (int i = 0; i < 1234; ++i) ASSERT_NE(in.getc(), ByteStream::kEof);
        in.close();
        EXPECT_EQ(in.tell(), 1234);
        EXPECT_EQ(in.fill(1), 0u);
        EXPECT_EQ(in.getc(), ByteStream::kEof);
        for (const std::string* p : {&psmall, &pbig}) {
            ASSERT_TRUE(in.open(*p));
            std::string got;
            for (int c = in.getc(); c != ByteStream::kEof; c = in.getc()) got += static_cast<char>(c);
            EXPECT_EQ(got, p == &psmall ? small : big);
        }
    }
}

TEST(ByteStream, ReadErrorIsReportedAndIsNoEndOfFile) {
    // Reading the first page of a process's own memory fails with an I/O
    // error on Linux: a real read error from a file that opens fine.
    ByteStream in;
    if (!in.open("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
    EXPECT_EQ(in.getc(), ByteStream::kEof);
    EXPECT_TRUE(in.error());
    EXPECT_FALSE(in.eof());
    char buf[10];
    EXPECT_EQ(drombix::test::getline(in, buf, sizeof buf), 0u);
    EXPECT_FALSE(in.eof());
}

TEST(ByteStream, OffsetsPastFourGiB) {
    // A sparse file: a few bytes placed past 5 GiB.
    TempDir tmp;
    const std::string p = (tmp.path() / "big").string();
    const std::int64_t at = (std::int64_t{5} << 30) + 123;
    {
        std::FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseeko(f, static_cast<off_t>(at), SEEK_SET), 0);
        std::fputs("xAOLH\n", f);
        ASSERT_EQ(std::fclose(f), 0);
    }
    ByteStream raw;
    ASSERT_TRUE(raw.open(p));
    PushbackStream in(raw);
    in.seek(at + 1);
    EXPECT_EQ(in.getc(), 'A');
    in.ungetc('A');
    EXPECT_EQ(in.tell(), at + 1);
    char msg[50];
    EXPECT_EQ(drombix::test::getline(in, msg, sizeof msg), 5u);
    EXPECT_STREQ(msg, "AOLH\n");
    in.seek(at - 1);
    EXPECT_EQ(in.getc(), 0);
    EXPECT_EQ(in.getc(), 'x');
    EXPECT_EQ(in.tell(), at + 1);
    in.seek(at + 6);
    EXPECT_EQ(in.getc(), ByteStream::kEof);
    EXPECT_TRUE(in.eof());
}

}  // namespace

namespace {

// What a stream over `data` must do, one operation at a time: the file
// position, the pushed-back bytes (the next to read first) and the indicator.
struct StreamModel {
    explicit StreamModel(const std::string& d) : data(d) {}
    const std::string& data;
    std::size_t pos = 0;
    std::string pushed;
    bool eof = false;

    std::int64_t tell() const { return static_cast<std::int64_t>(pos) - static_cast<std::int64_t>(pushed.size()); }
    int getc() {
        if (!pushed.empty()) {
            const auto c = static_cast<unsigned char>(pushed[0]);
            pushed.erase(0, 1);
            return c;
        }
        if (pos >= data.size()) {
            eof = true;
            return ByteStream::kEof;
        }
        return static_cast<unsigned char>(data[pos++]);
    }
    void ungetc(int c) {
        pushed.insert(pushed.begin(), static_cast<char>(c));
        eof = false;
    }
    void seek(std::size_t off) {
        pos = off;
        pushed.clear();
        eof = false;
    }
    // The unread bytes, as many as the stream says it has.
    std::string ahead(std::size_t n) const {
        std::string s = pushed + (pos < data.size() ? data.substr(pos) : std::string());
        return s.substr(0, n);
    }
};

}  // namespace

// Random reads, push-backs, skips near and far (into the block read ahead,
// behind it, backwards, past the end), look-aheads and line reads, each
// result held against the model, for every block size.
TEST(ByteStream, RandomOperationsMatchTheModel) {
    TempDir tmp;
    std::string data = pattern(3 * ByteStream::kBlockSize + 777);
    for (std::size_t i = 0; i < data.size(); i += 97) data[i] = '\n';
    const std::string p = tmp.file("pat", data);
    std::mt19937 rng(11u);
    for (std::size_t block : kBlocks) {
        SCOPED_TRACE(block);
        ByteStream raw(block);
        ASSERT_TRUE(raw.open(p));
        PushbackStream in(raw);
        StreamModel m(data);
        for (int step = 0; step < 20000; ++step) {
            SCOPED_TRACE(step);
            const auto op = static_cast<unsigned>(rng() % 100);
            if (op < 40) {
                ASSERT_EQ(in.getc(), m.getc());
            } else if (op < 50) {
                if (m.pushed.size() < 3) {
                    // The byte just read, another one that patches the block,
                    // or one more in front of those already pushed back.
                    int c = static_cast<int>(rng() % 256);
                    if (rng() % 3 != 0) {
                        c = in.getc();
                        ASSERT_EQ(c, m.getc());
                        if (rng() % 2 == 0 && c != ByteStream::kEof) c = static_cast<int>(rng() % 256);
                    }
                    if (c != ByteStream::kEof) {
                        in.ungetc(c);
                        m.ungetc(c);
                    }
                }
            } else if (op < 62) {
                // Skips of every reach from the current place, and anywhere.
                const std::int64_t reach[] = {1, 48, 8192, static_cast<std::int64_t>(block),
                                              static_cast<std::int64_t>(2 * block), -100, -5000};
                std::int64_t t = op < 58 ? m.tell() + reach[rng() % 7]
                                         : static_cast<std::int64_t>(rng() % (data.size() + 300));
                t = std::max<std::int64_t>(t, 0);
                in.seek(t);
                m.seek(static_cast<std::size_t>(t));
            } else if (op < 85) {
                // The block is served directly only with nothing pushed back.
                const std::size_t want = 1 + rng() % ByteStream::kMinBlock;
                if (in.pushed() != 0) continue;
                const std::size_t got = raw.fill(want);
                const std::string expect = m.ahead(std::string::npos);
                ASSERT_GE(got, std::min(want, expect.size()));
                ASSERT_LE(got, expect.size());
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(raw.peek()), got), expect.substr(0, got));
                const std::size_t k = rng() % (got + 1);
                raw.advance(k);
                for (std::size_t i = 0; i < k; ++i) (void)m.getc();
            } else {
                char buf[64];
                const std::size_t size = 1 + rng() % sizeof buf;
                const std::size_t n = drombix::test::getline(in, buf, size);
                std::string expect;
                while (expect.size() + 1 < size) {
                    const int c = m.getc();
                    if (c == ByteStream::kEof) break;
                    expect += static_cast<char>(c);
                    if (c == '\n') break;
                }
                ASSERT_EQ(std::string(buf, n), expect);
                ASSERT_EQ(buf[n], '\0');
            }
            ASSERT_EQ(in.tell(), m.tell());
            ASSERT_EQ(in.eof(), m.eof);
            ASSERT_FALSE(in.error());
        }
    }
}
