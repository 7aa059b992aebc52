// DOS text files: CR LF written on every platform, CR LF read back as one
// line feed, fgets-like line reads, and every failed write reported.
#include "machinery/fasttext.h"
#include "platform/textwriter.h"
#include "platform/ioerror.h"

#include <gtest/gtest.h>

#include "testutil.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cerrno>
#include <cstdint>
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

using drombix::FastText;
using drombix::TextWriter;
namespace fs = std::filesystem;
using namespace std::string_literals;




TEST(TextWriter, WriterTurnsLineFeedsIntoCrLf) {
    TempDir dir;
    TextWriter w;
    ASSERT_TRUE(w.open(dir.path("out.txt")));
    w.write("\nexample.com\n\tjoe@example.com\n");
    w.write("no line end yet, ");
    w.write("then one\n");
    w.writeline("ab\bc", 4);
    w.writeline("", 0);
    w.close();
    EXPECT_FALSE(w.isopen());
    EXPECT_EQ(slurp(dir.path("out.txt")),
              "\r\nexample.com\r\n\tjoe@example.com\r\nno line end yet, then one\r\nab\bc\r\n\r\n");
}

// Under hold() the text stays in the first buffer: what fits is kept or
// dropped at will, and a write past the buffer throws before anything
// reaches the file, so that dropping it leaves the file as if never written.
TEST(TextWriter, HeldTextIsKeptOrDropped) {
    TempDir dir;
    const std::string line(1000, 'x');
    {
        TextWriter w;
        ASSERT_TRUE(w.open(dir.path("kept.txt")));
        FastText(w).hold();
        w.write("a\n");
        w.writeline(line.data(), line.size());
        FastText(w).keep();
        w.write("b\n");
        w.close();
        EXPECT_EQ(slurp(dir.path("kept.txt")), "a\r\n" + line + "\r\nb\r\n");
    }
    {
        TempDir own;
        TextWriter w;
        ASSERT_TRUE(w.open(own.path("dropped.txt")));
        FastText(w).hold();
        std::size_t written = 0;
        bool full = false;
        try {
            for (; written < 3 * FastText::kMaxRoom; written += line.size() + 2) w.writeline(line.data(), line.size());
        } catch (const TextWriter::Full&) {
            full = true;
        }
        EXPECT_TRUE(full);
        EXPECT_LE(written, FastText::kMaxRoom);
        for (const auto& e : fs::directory_iterator(own.path())) {
            EXPECT_EQ(fs::file_size(e.path()), 0u) << "nothing reached " << e.path();
        }
        FastText(w).drop();
        w.write("after\n");
        w.close();
        EXPECT_EQ(slurp(own.path("dropped.txt")), "after\r\n");
    }
}

TEST(TextWriter, WriterEmptiesAnExistingFileAndCreatesNone) {
    TempDir dir;
    const std::string p = dir.file("old.txt", "earlier text\r\n");
    {
        TextWriter w;
        ASSERT_TRUE(w.open(p));
        w.close();
    }
    EXPECT_EQ(slurp(p), "");
    TextWriter w;
    EXPECT_FALSE(w.open(dir.path("missing/dir/out.txt")));
    EXPECT_FALSE(w.open(dir.path("")));
}


#ifndef _WIN32
// An earlier run's output is replaced whole: its name gets a new file, so a
// symbolic link is replaced rather than written through, the other names of
// a hard link keep the old bytes, and the permission bits of the file
// replaced stay. A FIFO in the name's place is neither waited for nor
// replaced: the close refuses it and leaves it as it was.
TEST(TextWriter, WriterReplacesTheName) {
    TempDir dir;
    const std::string old(3 << 20, 'o');
    const std::string plain = dir.file("plain.txt", old);
    ASSERT_EQ(::chmod(plain.c_str(), 0604), 0);
    const std::string other = dir.path("other.txt");
    ASSERT_EQ(::link(plain.c_str(), other.c_str()), 0);
    const std::string target = dir.file("target.txt", old);
    const std::string link = dir.path("link.txt");
    fs::create_symlink(target, link);
    const std::string fifo = dir.path("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        TextWriter w;
        ASSERT_TRUE(w.open(fifo));
        w.write("new\n");
        EXPECT_THROW(w.close(), drombix::IoError);
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    }
    for (const std::string& p : {plain, link}) {
        SCOPED_TRACE(p);
        TextWriter w;
        ASSERT_TRUE(w.open(p));
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(p)), p == plain) << "nothing replaced before the close";
        w.write("new\n");
        w.close();
        EXPECT_EQ(slurp(p), "new\r\n");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
    }
    EXPECT_EQ(slurp(other), old);
    EXPECT_EQ(slurp(target), old);
    struct stat st {};
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("")), fs::directory_iterator{}), 5)
        << "no temporary file left";
}

// A character device is the output itself: it is written, not replaced.
TEST(TextWriter, DeviceIsWrittenInPlace) {
    TextWriter w;
    ASSERT_TRUE(w.open("/dev/null"));
    w.write("gone\n");
    w.close();
    struct stat st {};
    ASSERT_EQ(::lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
#endif

// An early end (the destructor) removes the unfinished file: the file of
// an earlier run stays as it was, and none is left where none was.
TEST(TextWriter, EarlyEndLeavesTheEarlierFile) {
    TempDir dir;
    const std::string kept = dir.file("kept.txt", "earlier\r\n");
    {
        TextWriter a;
        ASSERT_TRUE(a.open(kept));
        a.write(std::string(3 << 20, 'x'));
        TextWriter b;
        ASSERT_TRUE(b.open(dir.path("new.txt")));
        b.write("never complete\n");
    }
    EXPECT_EQ(slurp(kept), "earlier\r\n");
    EXPECT_FALSE(fs::exists(dir.path("new.txt")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("")), fs::directory_iterator{}), 1);
}

TEST(TextWriter, WriteFailureNamesTheFile) {
    // /dev/full accepts the open and refuses every write.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    TextWriter w;
    ASSERT_TRUE(w.open("/dev/full"));
    w.write("line\n");
    try {
        w.close();
        FAIL() << "close did not report the failed write";
    } catch (const drombix::IoError& e) {
        EXPECT_EQ(e.step, drombix::IoStep::write);
        EXPECT_EQ(e.path, "/dev/full");
        EXPECT_EQ(e.syscode, ENOSPC);
    }
    EXPECT_FALSE(w.isopen());
    EXPECT_NO_THROW(w.close());
}

// Whether the buffers are written on the caller's thread or by a ring.
TEST(TextWriter, BigWritesFailBeforeClose) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (const bool ring : {false, true}) {
        SCOPED_TRACE(ring);
        TextWriter w;
        ASSERT_TRUE(w.open("/dev/full"));
        if (ring) FastText(w).usering();
        const std::string line(1000, 'x');
        try {
            for (int i = 0; i < 5000; ++i) w.writeline(line.data(), line.size());
            FAIL() << "no write reported the full device";
        } catch (const drombix::IoError& e) {
            EXPECT_EQ(e.path, "/dev/full");
            EXPECT_EQ(e.syscode, ENOSPC);
        }
    }
}

// Several megabytes, written on the caller's thread or mostly through a
// ring's writing thread: every way of writing, mixed, across many buffer
// changes.
// Whatever length the text was expected to have: none, far shorter than it
// (a short first buffer, outgrown, and asked at once for more room than it
// holds), about its first buffer's, far longer.
TEST(TextWriter, WriterKeepsOrderAcrossItsBuffers) {
    TempDir dir;
    for (const bool ring : {false, true})
    for (const std::uint64_t guess : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{300000}, std::uint64_t{1} << 32}) {
    SCOPED_TRACE(guess);
    SCOPED_TRACE(ring);
    std::mt19937 rng(7);
    std::string expected;
    {
        TextWriter w;
        ASSERT_TRUE(w.open(dir.path("big.txt")));
        if (guess > 0) FastText(w).expect(guess);
        if (ring) FastText(w).usering();
        for (int i = 0; expected.size() < (7u << 20); ++i) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 200000)(rng);
            std::string chunk(n, 'a');
            for (char& c : chunk) c = static_cast<char>('a' + rng() % 26);
            switch (i % 3) {
                case 0:
                    w.writeline(chunk.data(), chunk.size());
                    expected += chunk + "\r\n";
                    break;
                case 1: {
                    chunk[n / 2] = '\n';
                    w.write(chunk);
                    expected += chunk.substr(0, n / 2) + (n > 0 ? "\r\n" : "") + chunk.substr(n / 2 + 1);
                    break;
                }
                default: {
                    // Room filled in place goes out as it stands, a bare LF too.
                    const std::size_t k = std::min(n, FastText::kMaxRoom);
                    char* room = FastText(w).space(k + 10);
                    std::memcpy(room, chunk.data(), k);
                    room[k] = '\n';
                    FastText(w).commit(k + 1);
                    expected += chunk.substr(0, k) + "\n";
                }
            }
        }
        w.write("tail\n");
        expected += "tail\r\n";
        w.close();
    }
    const std::string got = slurp(dir.path("big.txt"));
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "bytes differ";
    }
}

// A text expected short, then written past its first buffer a line at a
// time and through rooms of the largest size, with and without readers:
// the file and every reader get each byte, in more than one piece.
TEST(TextWriter, ShortFirstBufferOutgrown) {
    TempDir dir;
    for (const bool readers : {false, true}) {
        for (const std::size_t total : {std::size_t{50000}, std::size_t{400000}, std::size_t{3} << 20}) {
            SCOPED_TRACE(total);
            std::string expected;
            std::string seen;
            struct Keep final : drombix::RingReader {
                std::string* out;
                std::size_t pieces = 0;
                explicit Keep(std::string* o) : out(o) {}
                void take(const char* p, std::size_t n) noexcept override {
                    out->append(p, n);
                    ++pieces;
                }
                void lost() noexcept override {}
            } keep(&seen);
            {
                TextWriter w;
                ASSERT_TRUE(w.open(dir.path("s.txt")));
                FastText(w).expect(60000);
                if (readers) FastText(w).addreader(keep);
                std::mt19937 rng(static_cast<unsigned>(total));
                for (int i = 0; expected.size() < FastText::kMaxRoom + total; ++i) {
                    if (i % 50 == 0) {
                        // The first room, before anything went out, is filled whole.
                        char* room = FastText(w).space(FastText::kMaxRoom);
                        const std::size_t n = i == 0 ? FastText::kMaxRoom - 1 : rng() % 3000;
                        std::memset(room, 'a' + i % 26, n);
                        room[n] = '\n';
                        FastText(w).commit(n + 1);
                        expected += std::string(n, static_cast<char>('a' + i % 26)) + "\n";
                    } else {
                        std::string line(rng() % 120, 'x');
                        for (char& c : line) c = static_cast<char>('a' + rng() % 26);
                        w.writeline(line.data(), line.size());
                        expected += line + "\r\n";
                    }
                }
                w.close();
            }
            EXPECT_TRUE(slurp(dir.path("s.txt")) == expected) << "file bytes differ";
            if (readers) {
                EXPECT_TRUE(seen == expected) << "reader bytes differ";
                EXPECT_GT(keep.pieces, 1u);
            }
        }
    }
}

// Gathers what a writer hands its reader, slowly now and then, so that the
// writer has to wait for it.
struct Gather final : drombix::RingReader {
    std::string seen;
    std::size_t buffers = 0;
    bool gone = false;
    void take(const char* p, std::size_t n) noexcept override {
        seen.append(p, n);
        if (++buffers % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void lost() noexcept override { gone = true; }
};

// Both readers see every byte of the file in order, the last, partial
// buffer included, and a slow reader holds the writer back rather than
// have its buffers overwritten; the length the text was expected to have
// (none given, far too short, far too long) changes none of it.
TEST(TextWriter, ReadersSeeEveryByteInOrder) {
    TempDir dir;
    std::mt19937 rng(11);
    for (const std::uint64_t expect : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{1} << 32}) {
        for (const std::size_t total : {std::size_t{0}, std::size_t{100}, std::size_t{9} << 20}) {
            SCOPED_TRACE(expect);
            Gather a, b;
            std::string expected;
            {
                TextWriter w;
                ASSERT_TRUE(w.open(dir.path("r.txt")));
                if (expect > 0) FastText(w).expect(expect);
                FastText(w).addreader(a);
                FastText(w).addreader(b);
                while (expected.size() < total) {
                    std::string line(rng() % 120, 'x');
                    for (char& c : line) c = static_cast<char>('a' + rng() % 26);
                    w.writeline(line.data(), line.size());
                    expected += line + "\r\n";
                }
                w.close();
            }
            EXPECT_FALSE(a.gone || b.gone);
            EXPECT_EQ(slurp(dir.path("r.txt")), expected) << total;
            EXPECT_TRUE(a.seen == expected) << total;
            EXPECT_TRUE(b.seen == expected) << total;
        }
    }
}

#ifndef _WIN32
// A reader held at its end until released: the text is complete in its
// file, under its name, while the reader is still at work.
struct HeldAtEnd final : drombix::RingReader {
    std::string seen;
    bool gone = false;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    bool ended = false;
    void take(const char* p, std::size_t n) noexcept override { seen.append(p, n); }
    void lost() noexcept override { gone = true; }
    void end() noexcept override {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [this] { return released; });
        ended = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lk(m);
            released = true;
        }
        cv.notify_all();
    }
};

TEST(TextWriter, WrittenTextMovesInBeforeItsReadersEnd) {
    TempDir dir;
    std::mt19937 rng(5);
    // No text, one buffer's worth (read on the caller's thread), several.
    for (const std::size_t total : {std::size_t{0}, std::size_t{100}, std::size_t{3} << 20}) {
        SCOPED_TRACE(total);
        const std::string path = dir.path("w.txt");
        {
            std::ofstream(path, std::ios::binary) << "the earlier file";
        }
        HeldAtEnd r;
        std::string expected;
        TextWriter w;
        ASSERT_TRUE(w.open(path));
        FastText(w).expect(total);
        FastText(w).addreader(r);
        while (expected.size() < total) {
            std::string line(rng() % 120, 'x');
            for (char& c : line) c = static_cast<char>('a' + rng() % 26);
            w.writeline(line.data(), line.size());
            expected += line + "\r\n";
        }
        FastText(w).closewritten(true);
        EXPECT_FALSE(w.isopen());
        EXPECT_EQ(slurp(path), expected);
        const int fd = w.takereadfd();
        EXPECT_GE(fd, 0) << "the read descriptor stays with the caller";
        if (fd >= 0) (void)::close(fd);
        r.release();
        FastText(w).endreaders();
        EXPECT_FALSE(r.gone);
        EXPECT_TRUE(r.seen == expected) << r.seen.size();
    }
}

// The drain's failure is the writer's as with close(): the readers are let
// go and the error names the file.
TEST(TextWriter, WrittenTextReportsAFailedDrain) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    HeldAtEnd r;
    r.release();
    bool failed = false;
    try {
        TextWriter w;
        ASSERT_TRUE(w.open("/dev/full"));
        FastText(w).expect(std::uint64_t{3} << 20);
        FastText(w).addreader(r);
        const std::string line(1000, 'y');
        for (int i = 0; i < 3000; ++i) w.writeline(line.data(), line.size());
        FastText(w).closewritten();
    } catch (const drombix::IoError& e) {
        failed = true;
        EXPECT_EQ(e.step, drombix::IoStep::write);
        EXPECT_EQ(e.path, "/dev/full");
        EXPECT_EQ(e.syscode, ENOSPC);
    }
    EXPECT_TRUE(failed);
}
#endif

#ifndef _WIN32
// A running hash of the bytes, the same for the file and each reader.
struct Fnv final : drombix::RingReader {
    std::uint64_t h = 1469598103934665603ULL;
    std::size_t n = 0;
    bool gone = false;
    void add(const char* p, std::size_t k) {
        for (std::size_t i = 0; i < k; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
        n += k;
    }
    void take(const char* p, std::size_t k) noexcept override { add(p, k); }
    void lost() noexcept override { gone = true; }
};

// With readers the writer keeps more buffers than it needs; where memory
// for them runs out, it goes on with those it has, and the file and the
// readers still get every byte. In a child process, under an address-space
// limit a few buffers above what the process holds already.
TEST(TextWriter, ReadersWhenBuffersRunOut) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any useful limit";
#endif
    TempDir dir;
    const std::string p = dir.path("limited.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        if (pages <= 0) _exit(10);
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (24u << 20);
        const struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(11);
        Fnv a, b, file;
        {
            TextWriter w;
            if (!w.open(p)) _exit(12);
            FastText(w).addreader(a);
            FastText(w).addreader(b);
            std::string line(997, 'x');
            for (std::size_t i = 0; i < 150000; ++i) {
                line[i % 997] = static_cast<char>('a' + i % 26);
                w.writeline(line.data(), line.size());
                file.add(line.data(), line.size());
                file.add("\r\n", 2);
            }
            try {
                w.close();
            } catch (...) {
                _exit(13);
            }
        }
        if (a.gone || b.gone) _exit(14);
        if (a.n != file.n || b.n != file.n || a.h != file.h || b.h != file.h) _exit(15);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fs::file_size(p), 150000u * 999u);
}
#endif

#ifndef _WIN32
// A write refused in the writing thread is reported by a later call with
// the file's name, and the unfinished file is removed; here the
// file size limit with SIGXFSZ ignored (EFBIG), in a child process so that
// the limit stays there.
TEST(TextWriter, FileSizeLimitInTheWritingThread) {
    TempDir dir;
    const std::string p = dir.path("limited.txt");
    const rlim_t limit = 1500000;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(10);
        int code = 11;
        {
            TextWriter w;
            if (!w.open(p)) _exit(12);
            const std::string line(999, 'x');
            try {
                for (int i = 0; i < 10000; ++i) w.writeline(line.data(), line.size());
                w.close();
            } catch (const drombix::IoError& e) {
                code = e.step == drombix::IoStep::write && e.path == p && e.syscode == EFBIG ? 0 : 13;
            }
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12: setup failed, 11: no failure, 13: wrong message";
    // The file never complete is not left behind.
    EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(fs::is_empty(dir.path("")));
}
#endif

}  // namespace

// A text kept for its lists: one that stays in the first buffer goes to
// the file whole and to no reader, and stays for heldtext(); one that
// outgrows it reaches the readers as ever, and nothing is kept. Without
// holdshort(), a short text reaches the readers at close().
TEST(TextWriter, ShortTextKeptForTheCaller) {
    TempDir dir;
    struct Keep final : drombix::RingReader {
        std::string seen;
        void take(const char* p, std::size_t n) noexcept override { seen.append(p, n); }
        void lost() noexcept override {}
    };
    for (const bool hold : {true, false}) {
        for (const std::size_t total : {std::size_t{0}, std::size_t{5000}, std::size_t{3} << 20}) {
            SCOPED_TRACE(total);
            Keep keep;
            std::string expected;
            TextWriter w;
            ASSERT_TRUE(w.open(dir.path("h.txt")));
            FastText(w).expect(10000);
            FastText(w).addreader(keep);
            if (hold) FastText(w).holdshort();
            std::mt19937 rng(3);
            while (expected.size() < total) {
                std::string line(rng() % 100, 'q');
                w.writeline(line.data(), line.size());
                expected += line + "\r\n";
            }
            w.close();
            EXPECT_TRUE(slurp(dir.path("h.txt")) == expected);
            const bool kept = hold && total < 100000;
            ASSERT_EQ(FastText(w).heldtext() != nullptr, kept);
            if (kept) {
                EXPECT_EQ(std::string(FastText(w).heldtext(), FastText(w).heldsize()), expected);
                EXPECT_EQ(keep.seen, "");
            } else {
                EXPECT_EQ(FastText(w).heldsize(), 0u);
                EXPECT_TRUE(keep.seen == expected);
            }
            // Opened again, the writer lets the kept text go.
            ASSERT_TRUE(w.open(dir.path("h2.txt")));
            EXPECT_EQ(FastText(w).heldtext(), nullptr);
            w.close();
        }
    }
}
