// Arbitrary bytes as a cabinet file, through the byte stream and the cleaning
// filter. The cleaned text must keep the promises of its format, and it must
// equal what a plain byte-by-byte reading of the cleaning rules gives, which
// also tells which lines a line-end byte produced (those are never empty).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cleaner/cleaner.h"
#include "drombix.h"
#include "platform/bytestream.h"
#include "platform/textwriter.h"
#include "scratch.h"
#include "support/refclean.h"

namespace {

using Bytes = std::vector<unsigned char>;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "cleaned text broken: %s\n", what);
    std::abort();
}

// The cabinet file lives in memory; the cleaned text file is a file of its
// own in the input's scratch folder, since an output replaces its name.
struct Files {
    int in = -1;
    std::string inpath;
};

Files& files() {
    static Files f = [] {
        Files g;
        g.in = memfd_create("cabinet", 0);
        if (g.in < 0) std::abort();
        g.inpath = "/proc/self/fd/" + std::to_string(g.in);
        return g;
    }();
    return f;
}

Bytes readall(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    Bytes got(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
    if (!got.empty() && pread(fd, got.data(), got.size(), 0) != static_cast<ssize_t>(got.size())) std::abort();
    close(fd);
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Files& f = files();
    if (ftruncate(f.in, 0) != 0) std::abort();
    if (size > 0 && pwrite(f.in, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

    // Small blocks put block boundaries inside look-aheads and skips.
    static const std::size_t kBlocks[] = {drombix::ByteStream::kMinBlock, 100, 4096, drombix::ByteStream::kBlockSize};
    // The streams are made once: their blocks are large, and fresh ones
    // would cost the sanitizer a page fault per page on every run.
    static drombix::ByteStream streams[] = {drombix::ByteStream(kBlocks[0]), drombix::ByteStream(kBlocks[1]),
                                            drombix::ByteStream(kBlocks[2]), drombix::ByteStream(kBlocks[3])};
    drombix::ByteStream& in = streams[size > 0 ? data[0] & 3u : 0];
    const fuzzing::Scratch scratch("cleaner");
    const std::string outpath = scratch.path() + "/F.ASC";
    {
        drombix::TextWriter out;
        drombix::LineBuf s;
        if (!in.open(f.inpath) || !out.open(outpath)) std::abort();
        drombix::cleanfile(in, out, s);
        check(!in.error(), "read error on a memory file");
        out.close();
        in.close();
    }
    const Bytes got = readall(outpath);

    // The format, checked on the bytes alone.
    std::size_t start = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const unsigned char c = got[i];
        if (c == '\r') {
            check(i + 1 < got.size() && got[i + 1] == '\n', "CR without LF");
            check(i - start <= 126, "line over 126 characters");
            start = i + 2;
            ++i;
            continue;
        }
        check((c >= 0x20 && c <= 0x7E) || c == 0x08, "byte outside 0x20-0x7E and 0x08 in a line");
    }
    check(start == got.size(), "bytes after the last line end");

    // Lines that a line-end byte ended are never empty; which lines those are
    // comes from the reference, paired with the output line by line.
    const std::vector<drombix::test::RefLine> ref = drombix::test::referencelines(data, size);
    std::vector<Bytes> gotlines;
    for (std::size_t b = 0, i = 0; i + 1 < got.size(); ++i) {
        if (got[i] == '\r' && got[i + 1] == '\n') {
            gotlines.emplace_back(got.begin() + static_cast<std::ptrdiff_t>(b), got.begin() + static_cast<std::ptrdiff_t>(i));
            b = i + 2;
        }
    }
    for (std::size_t i = 0; i < gotlines.size() && i < ref.size(); ++i) {
        check(!(ref[i].byend && gotlines[i].empty()), "empty line from a line-end byte");
    }

    // And the whole text is what the rules give.
    Bytes want;
    for (const drombix::test::RefLine& l : ref) {
        want.insert(want.end(), l.text.begin(), l.text.end());
        want.push_back('\r');
        want.push_back('\n');
    }
    check(got == want, "differs from the byte-by-byte rules");
    return 0;
}
