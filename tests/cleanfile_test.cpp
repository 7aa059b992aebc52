// The cleaning filter and the marker test: bytes of a cabinet file in, bytes
// of the cleaned text file out, run over real files in a temp folder. A
// plain byte-by-byte model of the filter below keeps the block-buffered
// cleaner honest on random inputs.
#include "cleaner/cleaner.h"

#include <gtest/gtest.h>

#include "support/refclean.h"
#include "testutil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

using drombix::test::slurp;
using drombix::test::TempDir;

using namespace std::string_literals;
using drombix::ByteStream;
using drombix::test::referenceclean;
namespace fs = std::filesystem;

// Which cleaner a test runs: the one cleanfile() picks, the block cleaner
// without SSSE3's shuffle (the plain loop where it is not built), or the
// plain loop.
enum class Path { kChosen, kNoShuffle, kPlain };

void cleanwith(Path use, ByteStream& in, drombix::TextWriter& out, drombix::LineBuf& s) {
    switch (use) {
    case Path::kChosen:
        drombix::cleanfile(in, out, s);
        return;
    case Path::kNoShuffle:
#ifdef DROMBIX_SSE2
        drombix::cleanblocks(in, out, s, false);
        return;
#endif
    case Path::kPlain:
        drombix::cleanplain(in, out, s);
        return;
    }
}



// Runs cleanfile from the file `in` into a fresh cleaned text file.
std::string cleanpath(const TempDir& tmp, const std::string& in, std::size_t block = ByteStream::kBlockSize,
                      Path use = Path::kChosen) {
    ByteStream bs(block);
    if (!bs.open(in)) throw std::runtime_error("cannot open " + in);
    drombix::TextWriter out;
    const std::string outpath = tmp.path("out.asc");
    if (!out.open(outpath)) throw std::runtime_error("cannot create " + outpath);
    drombix::LineBuf s;
    cleanwith(use, bs, out, s);
    EXPECT_FALSE(bs.error());
    EXPECT_TRUE(bs.eof()) << "the loop ends only on the end-of-file indicator";
    bs.close();
    out.close();
    return slurp(outpath);
}

std::string clean(const std::string& bytes, std::size_t block = ByteStream::kBlockSize,
                  Path use = Path::kChosen) {
    TempDir tmp;
    return cleanpath(tmp, tmp.file("in.pfc", bytes), block, use);
}

std::string rep(char c, std::size_t n) { return std::string(n, c); }

struct Row {
    // Held as std::string, not as a C string, so that a row can contain zero bytes; such rows use
    // the s suffix to keep the bytes after the zero.
    std::string in;
    std::string out;
    const char* why;
};

void checkrows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(clean(r.in), r.out);
        // The rows pin the model too, so a fault in one cannot hide in the other.
        EXPECT_EQ(referenceclean(r.in), r.out);
        EXPECT_EQ(clean(r.in, ByteStream::kMinBlock), r.out);
        EXPECT_EQ(clean(r.in, ByteStream::kBlockSize, Path::kNoShuffle), r.out);
        EXPECT_EQ(clean(r.in, ByteStream::kMinBlock, Path::kPlain), r.out);
    }
}

// The flag decides whether a run of control or high bytes writes a space. An ordinary stored byte
// sets it, and the first run byte after that writes one space and clears it, so the rest of the
// run writes nothing. An 'A' or a backspace is stored without touching the flag, which is why "
// Ay" has no second space.
TEST(Cleaner, StoresTextFoldsRunsAndEndsLines) {
    // Some literals are split, as in "\x01" "cd\n", because a hex escape takes in as many hex
    // digits as follow it; unsplit, the c and d would become part of the escape.
    checkrows({
        {"", "", "an empty cabinet file gives an empty file"},
        {"Hello\n", "Hello\r\n", "a line feed ends the line as CR LF"},
        {"Hello", "", "an unterminated last line is dropped"},
        {"\x00\x01Hi\n"s, " Hi\r\n", "the flag starts at 1: a run at the start gives one space"},
        {"a\tb\r\n", "a b \r\n", "tab and CR are run bytes"},
        {"a\bb\n", "a\bb\r\n", "backspace is stored"},
        {"x\n\n\n", "x\r\n", "a line end on an empty line writes nothing"},
        {"x\x7fy\x7f", "x\r\ny\r\n", "delete ends a line like line feed"},
        {"ab\x80\x81\x01" "cd\n", "ab cd\r\n", "high and control bytes form one run"},
        {"a \x01" "b\n", "a  b\r\n", "a space byte sets the flag, so the run adds a second space"},
        {"\x01" "A\x01y\n", " Ay\r\n", "an 'A' leaves the flag at 0"},
        {"\x01\b\x01y\n", " \by\r\n", "a backspace leaves the flag at 0"},
        {"\x1a\xff" "z\n", " z\r\n", "0x1A and 0xFF are run bytes"},
    });
}

// The wrap test fires once the line holds 91 characters. It splits at the last space, drops that
// space and carries the rest into the next line; without a space the whole line is written. So 88
// 'b' and " ccc" split when the second 'c' arrives, and "cc" is carried over and gets the last
// 'c'.
TEST(Cleaner, WrapsPastNinetyCharacters) {
    // The end-of-file value goes through the filter like a run byte and may add a space. After 90
    // 'x' that space is the 91st character, so the line is wrapped there and survives. After 89
    // 'x' the line reaches only 90 and is dropped as unterminated.
    checkrows({
        {rep('x', 95) + "\n", rep('x', 91) + "\r\n" + "xxxx\r\n", "no space: 91 characters are written"},
        {rep('b', 88) + " ccc\n", rep('b', 88) + "\r\nccc\r\n", "the wrap drops the space it splits at"},
        {rep('x', 90) + " y\n", rep('x', 90) + "\r\ny\r\n", "the 91st character is the space: nothing carried"},
        {"x\n\x01" + rep('b', 90) + "c\n", "x\r\n\r\n" + rep('b', 90) + "c\r\n",
         "a wrap at a space in the first column writes an empty line"},
        {"q\n" + rep('x', 90), "q\r\n" + rep('x', 90) + "\r\n", "the end-of-file value adds the 91st character"},
        {"q\n" + rep('x', 89), "q\r\n", "a shorter unterminated line is dropped"},
        {"q\n" + rep('x', 89) + "\x01", "q\r\n", "the 01 clears the flag, so the end adds nothing"},
        {"q\n" + rep('x', 40) + " " + rep('y', 54), "q\r\n" + rep('x', 40) + "\r\n",
         "a wrap inside an unterminated last line is written, the rest dropped"},
        {rep('x', 60) + " " + rep('y', 60) + "\n", rep('x', 60) + "\r\n" + rep('y', 60) + "\r\n",
         "the carried tail goes on growing"},
    });
}

// An 'A' or a marker's space is stored without the 91-character test, so a line can grow past it
// until an ordinary byte arrives. The bound that still holds is 126 characters: a full line is
// wrapped before more is stored. With 90 'x' and 40 'A', the first line takes 36 of the 'A' and
// the next line the other 4.
TEST(Cleaner, AIterationsSkipTheWrapTestUpToTheBound) {
    // In the marker row, 36 spaces fill the line to 126. The wrap splits at the last of them, so
    // 35 are written, and the 4 markers left over give the second line.
    checkrows({
        {rep('x', 90) + "AAAA\n", rep('x', 90) + "AAAA\r\n", "'A' iterations skip the wrap test"},
        {rep('x', 89) + "AAy", rep('x', 89) + "AAy\r\n", "the wrap after the 'y' writes 92 characters"},
        {rep('x', 89) + "A", rep('x', 89) + "A\r\n", "the end-of-file iteration after a last 'A' wraps"},
        {rep('x', 90) + rep('A', 40) + "\n", rep('x', 90) + rep('A', 36) + "\r\nAAAA\r\n",
         "a line of 126 characters is wrapped before an 'A' is stored"},
        {rep('x', 50) + " " + rep('x', 39) + rep('A', 40) + "\n",
         rep('x', 50) + "\r\n" + rep('x', 39) + rep('A', 40) + "\r\n", "the bound wraps at the last space"},
        {rep('x', 90) + [] { std::string m; for (int i = 0; i < 40; ++i) m += "AOLH"; return m; }() + "\n",
         rep('x', 90) + rep(' ', 35) + "\r\n" + rep(' ', 4) + "\r\n",
         "markers' spaces count for the bound and for the wrap"},
        {"x " + rep('A', 120) + "yz\n", "x\r\n" + rep('A', 120) + "yz\r\n",
         "a carried tail over 90 characters wraps again at the next test"},
        {rep('A', 300) + "\n", rep('A', 126) + "\r\n" + rep('A', 126) + "\r\n" + rep('A', 48) + "\r\n",
         "a long run of 'A' alone"},
        {rep('x', 90) + rep('A', 36) + "y\n", rep('x', 90) + rep('A', 36) + "\r\ny\r\n",
         "a byte after 'A' iterations filled the line to 126 begins the next line"},
        {rep('x', 90) + rep('A', 36) + "\b\x7f", rep('x', 90) + rep('A', 36) + "\r\n\b\r\n",
         "a backspace there too"},
        {rep('x', 90) + rep('A', 36) + "\x01\n", rep('x', 90) + rep('A', 36) + "\r\n",
         "a run's space there is the last space: the wrap drops it"},
        {rep('x', 50) + " " + rep('A', 75) + "y\n", rep('x', 50) + "\r\n" + rep('A', 75) + "y\r\n",
         "with a space in the line the wrap splits there as always"},
    });
}

// At an 'A' the filter looks ahead for a marker within 49 bytes, counted from that 'A', stopping
// after a line feed or at a zero byte. A hit stores one space and skips the marker's length from
// the 'A', even if the marker stands further on. So "ABCDE AOLH" loses "ABCD", keeps "E ", and
// meets the marker again at its own 'A'.
TEST(Cleaner, SkipsMarkers) {
    std::string vm = "AOLVM100";
    while (vm.size() < 8192) vm += "zz z\n\x7f";
    // Fixes the block at exactly 8192 bytes, the length of the skip, even if the filler's length
    // is changed; "after" then starts on the first byte past it.
    vm.resize(8192);
    // A longer marker can win over one that stands earlier. In "AOLHxAOLFAOLH" the skip is 8 from
    // the first 'A', which removes "AOLHxAOL"; the 'F' is stored, and the AOLH that remains gives
    // the second space.
    checkrows({
        {"xAOLHy\n", "x y\r\n", "AOLH is replaced by one space"},
        {"xAOLFAOLHy\n", "x y\r\n", "AOLFAOLH skips 8 bytes although it holds AOLH"},
        {"xAOLFRSy\n", "x y\r\n", "AOLFRS skips 6 bytes"},
        {"ab AOLH cd\n", "ab   cd\r\n", "a marker's space is stored whatever the flag says"},
        {"ABCDE AOLH\n", " E  \r\n", "a marker further on skips from the first 'A'"},
        {"AOLVM100 AOLH\n", " M100  \r\n", "AOLH is tested before AOLVM100"},
        {"x\n" + vm + "after\n", "x\r\n after\r\n", "AOLVM100 skips 8192 bytes from the 'A'"},
        {"x\nAOLVM100abc\n", "x\r\n", "a skip past the end of the file"},
        {"A" + rep('b', 44) + "AOLH\n", " " + rep('b', 41) + " \r\n", "a marker ending at byte 49 is found"},
        {"A" + rep('b', 45) + "AOLH\n", "A" + rep('b', 45) + " \r\n", "a marker ending at byte 50 is not"},
        {"A\nAOLH", "A\r\n", "the look-ahead stops after the line feed"},
        {"A\nAOLH\n", "A\r\n \r\n", "the marker after the line feed is found at its own 'A'"},
        {"A\0AOLH\n"s, "A  \r\n", "the zero byte ends the search"},
        {"A\x7f" "AOLH\n", " LH\r\n", "delete does not end the look-ahead"},
        {"xy\nzA", "xy\r\n", "an 'A' as the last byte"},
        {"xaOLHy\n", "xaOLHy\r\n", "a lower-case 'a' starts no test"},
        {"AOLHxAOLFAOLH\n", " F \r\n", "AOLFAOLH anywhere wins over an AOLH in front of it"},
        {"AOLH AOLFRS\n", " OLFRS\r\n", "AOLFRS wins over an AOLH in front of it"},
        {"AxxAOLHyz\n", " OLHyz\r\n", "the skip counts from the 'A', not from the marker"},
        {"AAOLH\n", " H\r\n", "a marker at the second 'A' of a run"},
        {"xAOL", "", "a marker cut by the end of the file"},
        {"xAOLVM10\n", "xAOLVM10\r\n", "a marker cut short is text"},
        {"b\x01" "AOLH\x01y\n", "b  y\r\n", "a marker leaves the flag at 0"},
        {"x AOLH\x01y\n", "x   y\r\n", "a marker leaves the flag at 1"},
        {"Ab\x01" "AOLVM100\nxyz\n", "", "AOLVM100 further on skips 8192 bytes from the first 'A'"},
    });
}

TEST(Cleaner, MarkerTestLeavesTheStreamWhereTheSkipEnds) {
    struct Case {
        std::string file;
        std::int64_t at;  // offset of the 'A'
        int result;
        // Offset of the byte that the next read must return; it may lie beyond the end of the
        // file.
        std::int64_t next;
        const char* why;
    };
    const Case cases[] = {
        {"xAOLHy", 1, 1, 5, "AOLH: 4 bytes from the 'A'"},
        {"xAOLVM100", 1, 1, 8193, "AOLVM100: past the end of the file"},
        {"xAy", 1, 0, 2, "no marker: the byte after the 'A'"},
        {"A", 0, 0, 1, "the 'A' alone reaches the end"},
        {"AbAOLFRS", 0, 1, 6, "AOLFRS further on: 6 from the first 'A'"},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ByteStream raw;
        ASSERT_TRUE(raw.open(tmp.file("a.pfc", c.file)));
        drombix::test::PushbackStream in(raw);
        in.seek(c.at);
        // The marker test expects the 'A' to have been read already, so the stream stands one byte
        // after it when aolctl is called.
        ASSERT_EQ(in.getc(), 'A');
        EXPECT_EQ(drombix::test::aolctl(in), c.result);
        EXPECT_EQ(in.tell(), c.next);
        // The look-ahead may have run into the end of the file, as with the lone 'A', and a skip
        // may land beyond it. Neither may leave the end-of-file indicator set, because the
        // cleaning loop ends on it; only the next read may raise it.
        EXPECT_FALSE(in.eof());
        const int next = in.getc();
        if (c.next < static_cast<std::int64_t>(c.file.size())) {
            // getc gives the byte as a value from 0 to 255, so the expected char is widened
            // without its sign.
            EXPECT_EQ(next, static_cast<unsigned char>(c.file[static_cast<std::size_t>(c.next)]));
        } else {
            EXPECT_EQ(next, ByteStream::kEof);
        }
        // The cleaner skips as the step-by-step test does.
        EXPECT_EQ(clean(c.file), referenceclean(c.file));
    }
}

TEST(Cleaner, MarkersFollowTheTableOrder) {
    struct Case {
        std::string msg;
        // Bytes to skip, counted from the 'A' where the look-ahead began; 0 means no marker was
        // found.
        std::size_t skip;
        const char* why;
    };
    const Case cases[] = {
        {"AOLH", 4, "AOLH"},
        {"xxAOLFAOLH", 8, "AOLFAOLH anywhere"},
        {"AOLVM100AOLFRS", 6, "AOLFRS before AOLVM100"},
        {"AOLVM100", 8192, "AOLVM100"},
        {"AOLFAOL", 0, "cut markers"},
        {"aolh AOL H", 0, "case and gaps matter"},
        {"", 0, "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(drombix::test::markerskip(c.msg.data(), c.msg.size()), c.skip);
        // The cleaner at an 'A' whose look-ahead holds the text.
        const std::string file = "Q A" + c.msg + " tail\n";
        EXPECT_EQ(clean(file), referenceclean(file));
        // Checks both directions: text without a marker must come through unchanged apart from the
        // line end, and text with one must not.
        EXPECT_EQ(clean(file) == "Q A" + c.msg + " tail\r\n", c.skip == 0);
    }
}

TEST(Cleaner, StopsOnReadError) {
    for (const Path use : {Path::kChosen, Path::kPlain}) {
        ByteStream in;
        if (!in.open("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
        TempDir tmp;
        drombix::TextWriter out;
        ASSERT_TRUE(out.open(tmp.path("out.asc")));
        drombix::LineBuf s;
        cleanwith(use, in, out, s);
        EXPECT_TRUE(in.error());
        out.close();
        EXPECT_EQ(slurp(tmp.path("out.asc")), "");
    }
}

TEST(Cleaner, SkipsAcrossFourGiB) {
    // A sparse file with an AOLVM100 that starts 4 bytes before 4 GiB, so
    // that its skip ends past that offset, and a line there; an offset held
    // in 32 bits would land the skip elsewhere. The cleaner starts 100 bytes
    // before the marker (a whole run over the file is an end-to-end test).
    TempDir tmp;
    const std::string p = tmp.path("big.pfc");
    const std::int64_t marker = (std::int64_t{4} << 30) - 4;
    {
        std::FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseeko(f, static_cast<off_t>(marker), SEEK_SET), 0);
        std::fputs("AOLVM100", f);
        ASSERT_EQ(fseeko(f, static_cast<off_t>(marker + 8192), SEEK_SET), 0);
        std::fputs("after\n", f);
        ASSERT_EQ(std::fclose(f), 0);
    }
    // With small blocks the skip leaves the block and repositions the stream.
    for (const std::size_t block : {ByteStream::kMinBlock, ByteStream::kBlockSize, std::size_t{0}}) {
        SCOPED_TRACE(block);
        // Block 0: the plain loop, with the default block.
        ByteStream in(block == 0 ? ByteStream::kBlockSize : block);
        ASSERT_TRUE(in.open(p));
        in.seek(marker - 100);
        drombix::TextWriter out;
        ASSERT_TRUE(out.open(tmp.path("out.asc")));
        drombix::LineBuf s;
        cleanwith(block == 0 ? Path::kPlain : Path::kChosen, in, out, s);
        EXPECT_TRUE(in.eof());
        EXPECT_EQ(in.tell(), marker + 8192 + 6);
        out.close();
        // The zero bytes give the line a space, the marker another.
        EXPECT_EQ(slurp(tmp.path("out.asc")), "  after\r\n");
    }
}

// Random cabinet bytes, rich in what the filter treats specially.
std::string randomcabinet(std::mt19937& rng) {
    // Cut markers such as "AOLF" or "AOLVM10" stand next to whole ones, so neighbouring pieces can
    // complete a marker or come within a byte of one.
    static const char* const pieces[] = {
        "A", "AA", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "AO", "AOL", "AOLF", "AOLFA", "AOLFAOL",
        "AOLFAOLH", "AOLFR", "AOLFRS", "AOLH", "AOLV", "AOLVM10", "AOLVM100", "\n", "\x7f", " ", "  ",
        "\b", "\t", "\r\n", "\x1a", "\xff", "\x80\x90", "@", "http://", "a", "x", "Hello world ",
        "user@example.com", "OL", "H",
    };
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::string f;
    // The size is a lower limit, since the last piece added may run past it.
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
    // Some files only in a few byte kinds, so that long runs arise.
    const int mode = pick(rng) % 4;
    while (f.size() < size) {
        const int r = pick(rng);
        // One mode in four takes half of its draws from the pieces. In the other modes those draws
        // fall through to the next branch, so 60 in 100 add a single random byte.
        if (mode == 0 && r < 50) {
            f += pieces[piece(rng)];
        } else if (r < 60) {
            f += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        } else if (r < 70) {
            // Up to 140 repeats take a line past both the 91-character wrap and the bound of 126.
            f += std::string(std::uniform_int_distribution<std::size_t>(1, 140)(rng), 'A');
        } else if (r < 80) {
            // The range starts at 0x21, so the repeated character is not a space and gives the
            // wrap no place to split.
            f += std::string(std::uniform_int_distribution<std::size_t>(1, 140)(rng),
                             static_cast<char>(std::uniform_int_distribution<int>(0x21, 0x7e)(rng)));
        } else if (r < 83) {
            f += '\0';
        } else {
            f += pieces[piece(rng)];
        }
    }
    return f;
}

TEST(Cleaner, MatchesTheByteByByteModelOnRandomInput) {
    std::mt19937 rng(20261222);
    TempDir tmp;
    const std::size_t blocks[] = {ByteStream::kMinBlock, 77, 300, 4096, ByteStream::kBlockSize};
    for (int i = 0; i < 400; ++i) {
        std::string f = randomcabinet(rng);
        // Now and then an AOLVM100 whose skip lands in a later block.
        if (i % 10 == 0) f = f + "AOLVM100" + randomcabinet(rng) + randomcabinet(rng) + randomcabinet(rng) +
                             randomcabinet(rng) + randomcabinet(rng);
        const std::string expected = referenceclean(f);
        const std::string p = tmp.file("r.pfc", f);
        for (std::size_t b = 0; b < std::size(blocks); ++b) {
            // The block sizes in turn with the chosen cleaner, the block
            // cleaner without the shuffle and the plain loop.
            const std::size_t block = blocks[b];
            const Path use = b % 3 == 0 ? Path::kChosen : b % 3 == 1 ? Path::kNoShuffle : Path::kPlain;
            const std::string got = cleanpath(tmp, p, block, use);
            if (got != expected) {
                // Keep the input for a look outside the temp folder.
                const std::string kept = (fs::temp_directory_path() / "cleaner_failed.pfc").string();
                std::ofstream(kept, std::ios::binary) << f;
                FAIL() << "case " << i << ", block " << block << ": outputs differ; input kept in " << kept;
            }
        }
    }
}

}  // namespace

#ifdef DROMBIX_SSE2
#include "cleaner/sse2.h"

namespace {

// The kernels' byte classes are the kind table's, for every byte value; the
// gather table's picks are the bits of each mask, in order.
TEST(Cleaner, KernelsAgreeWithTheKindTable) {
    using namespace drombix::clean;
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const __m128i x = _mm_set1_epi8(static_cast<char>(c));
        const Byte kind = kKinds.kind[c];
        EXPECT_EQ(_mm_movemask_epi8(istext(x)), kind == kText ? 0xFFFF : 0);
        EXPECT_EQ(_mm_movemask_epi8(isrun(x)), kind == kRun ? 0xFFFF : 0);
        EXPECT_EQ(_mm_movemask_epi8(isstop(x)), kind != kText && kind != kRun ? 0xFFFF : 0);
        alignas(16) Byte bytes[16 + drombix::ByteStream::kSlack] = {};
        bytes[0] = static_cast<Byte>(c);
        EXPECT_EQ(runspan(bytes, 1), kind == kRun ? 1u : 0u);
        EXPECT_EQ(aspan(bytes, 1), c == 'A' ? 1u : 0u);
    }
    for (unsigned m = 0; m < 256; ++m) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if ((m >> i & 1) != 0) {
                EXPECT_EQ(kGathers.index[m][r++], i) << m;
            }
        }
        EXPECT_EQ(kBits.count[m], r);
        for (; r < 16; ++r) {
            EXPECT_EQ(kGathers.index[m][r], 0x80) << m;
        }
    }
}

}  // namespace
#endif
