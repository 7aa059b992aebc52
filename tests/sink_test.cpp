// The exports' byte sink, a writer's bytes(): whatever length it was told
// to expect, every byte reaches the file as it is, in order, across its
// buffers.
#include "machinery/fasttext.h"
#include "platform/textwriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "testutil.h"

namespace {

using drombix::test::TempDir;
using drombix::test::slurp;
using drombix::FastText;

TEST(FileSink, EveryByteWhateverTheLengthExpected) {
    TempDir dir;
    for (const std::uint64_t expect : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{200000},
                                       std::uint64_t{1} << 40}) {
        SCOPED_TRACE(expect);
        std::mt19937 rng(static_cast<unsigned>(expect % 1000));
        std::string want;
        drombix::TextWriter writer;
        ASSERT_TRUE(writer.open(dir.path("x.mbox")));
        if (expect > 0) FastText(writer).expect(expect);
        drombix::TextOut& sink = writer.bytes();
        // A small write, one larger than the buffer itself, then small
        // writes far past the expected length and the buffer.
        const auto put = [&](std::size_t n) {
            std::string piece(n, static_cast<char>('a' + rng() % 26));
            if (n > 0) piece[n / 2] = '\n';
            sink << piece;
            want += piece;
        };
        put(1000);
        put(std::size_t{3} << 19);
        while (want.size() < (std::size_t{3} << 20)) put(rng() % 5000);
        writer.close();
        const std::string got = slurp(dir.path("x.mbox"));
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
}

}  // namespace
