/*
 * Compares output byte for byte: number and string formatting against the standard streams, error
 * messages against fixed strings, and the two console streams against what reaches real
 * descriptors. The console tests open files in a temp folder, let Redirect put them in place of
 * descriptors 1 and 2, and read them back with contents. The outer Redirects are declared before
 * the streams that write through them, so a stream is destroyed, and any text it held is written,
 * while its descriptor is still replaced.
 */
#include "textout.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "drombix.h"
#include "platform/consoleout.h"
#include "platform/ioerror.h"
#include "testutil.h"

namespace drombix {
namespace {

// Each case writes the same values to a standard stream with its default
// settings and to a StringOut; the two texts must be the same bytes.
struct Case {
    const char* what;
    std::function<void(std::ostream&)> std;
    std::function<void(TextOut&)> own;
};

template <typename T>
Case both(const char* what, T v) {
    // Each lambda holds its own copy of v, so the pair can run after both has returned. A string
    // literal arrives as a pointer, since T is taken by value.
    return {what, [v](std::ostream& o) { o << v; }, [v](TextOut& o) { o << v; }};
}

TEST(TextOut, WritesWhatTheStandardStreamsWrite) {
    const std::vector<Case> cases = {
        both("int 0", 0),
        both("int 7", 7),
        both("int -1", -1),
        both("int max", std::numeric_limits<int>::max()),
        both("int min", std::numeric_limits<int>::min()),
        both("long max", std::numeric_limits<long>::max()),
        both("long min", std::numeric_limits<long>::min()),
        both("long -42", -42L),
        both("long long max", std::numeric_limits<long long>::max()),
        both("long long min", std::numeric_limits<long long>::min()),
        both("unsigned 0", 0u),
        both("unsigned max", std::numeric_limits<unsigned>::max()),
        both("unsigned long max", std::numeric_limits<unsigned long>::max()),
        both("unsigned long long max", std::numeric_limits<unsigned long long>::max()),
        both("size_t 1000000", std::size_t{1000000}),
        both("uint64_t max", std::numeric_limits<std::uint64_t>::max()),
        both("uint32_t max", std::numeric_limits<std::uint32_t>::max()),
        both("int64_t min", std::numeric_limits<std::int64_t>::min()),
        both("short min", std::numeric_limits<short>::min()),
        both("unsigned short max", std::numeric_limits<unsigned short>::max()),
        both("bool true", true),
        both("bool false", false),
        both("char", 'x'),
        both("char NUL", '\0'),
        both("signed char", static_cast<signed char>('A')),
        both("unsigned char 0xE9", static_cast<unsigned char>(0xE9)),
        both("C string", "New Domain: "),
        both("empty C string", ""),
        both("std::string with a NUL", std::string("a\0b", 3)),
        both("string_view", std::string_view("example.com")),
        {"stored name inside", [](std::ostream& o) { o << "ann"; }, [](TextOut& o) { o << StoredName("ann"); }},
        {"stored name on the heap", [](std::ostream& o) { o << "a-name-longer-than-fifteen-bytes"; },
         [](TextOut& o) { o << StoredName("a-name-longer-than-fifteen-bytes"); }},
        {"a message line",
         [](std::ostream& o) {
             o << "The file " << std::string("X.EML") << " contains " << 12L << " unique domains and " << 0L
               << " unique " << std::string_view("e-mail addresses") << ".\n";
         },
         [](TextOut& o) {
             o << "The file " << std::string("X.EML") << " contains " << 12L << " unique domains and " << 0L
               << " unique " << std::string_view("e-mail addresses") << ".\n";
         }},
    };
    for (const Case& c : cases) {
        std::ostringstream want;
        c.std(want);
        StringOut got;
        c.own(got);
        EXPECT_EQ(got.str(), want.str()) << c.what;
    }
}

// A null char pointer breaks the standard stream's precondition, so this case has no counterpart
// in the table above and is checked against fixed text.
TEST(TextOut, NullStringWritesNothing) {
    StringOut o;
    const char* none = nullptr;
    o << "a" << none << "b";
    EXPECT_EQ(o.str(), "ab");
}

// flush must leave the text in place, since str is read only after more has been added; clear is
// what empties it.
TEST(TextOut, StringOutKeepsEverythingUntilCleared) {
    StringOut o;
    o << "one" << '\n';
    o.flush();
    o << 2 << '\n';
    EXPECT_EQ(o.str(), "one\n2\n");
    o.clear();
    o << "three";
    EXPECT_EQ(o.str(), "three");
}

// The text of an input or output error, built through a StringOut.
TEST(IoErrorText, NamesTheStepThePathAndTheCode) {
    EXPECT_STREQ(IoError(IoStep::write, "OUT.ASC", 28).what(), "write OUT.ASC (error 28)");
    // An empty path still has its space on both sides, hence two in a row.
    EXPECT_STREQ(IoError(IoStep::create, "", 0).what(), "create  (error 0)");
    EXPECT_STREQ(IoError(IoStep::read, "a b.pfc", -1).what(), "read a b.pfc (error -1)");
}

// Puts a file of the temp folder, or another descriptor, in place of a
// standard descriptor for the life of the object.
class Redirect {
public:
    // saved_ must be taken before dup2 replaces the descriptor; the initialisers run before the
    // body, so the order holds.
    Redirect(int which, int to) : which_(which), saved_(::dup(which)) { ::dup2(to, which); }
    // Nested objects undo in reverse order, so each one puts back what it found, which may itself
    // be a replacement.
    ~Redirect() {
        ::dup2(saved_, which_);
        ::close(saved_);
    }
    // A copy would restore and close the same saved_ descriptor twice.
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int which_;
    int saved_;
};

// The bytes of the file `fd` is open on.
std::string contents(int fd) {
    std::string s;
    char buf[4096];
    for (off_t at = 0;;) {
        // pread takes its own offset and leaves the file's alone. A dup2 copy shares that offset
        // with fd, so a plain read would move the place where the stream writes next.
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    return s;
}

class ConsoleStreams : public ::testing::Test {
protected:
    void SetUp() override {
        outfd_ = ::open(dir_.path("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        errfd_ = ::open(dir_.path("err").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(outfd_, 0);
        ASSERT_GE(errfd_, 0);
    }
    void TearDown() override {
        ::close(outfd_);
        ::close(errfd_);
    }
    test::TempDir dir_;
    int outfd_ = -1;
    int errfd_ = -1;
};

// The first checks are made while both streams are alive, so any text in outfd_ before the flush
// would mean an early write. The last piece is never flushed by hand: the file must have it once
// the block ends and the stream is gone.
TEST_F(ConsoleStreams, StandardOutputWaitsForFlushAndStandardErrorDoesNot) {
    std::string out;
    std::string err;
    {
        Redirect r1(1, outfd_);
        Redirect r2(2, errfd_);
        ConsoleOut o;
        ErrorOut e;
        o << "CLEANING " << 42 << '\n';
        e << "drombix: X: reason\n";
        out = contents(outfd_);
        err = contents(errfd_);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "drombix: X: reason\n");
        o.flush();
        EXPECT_EQ(contents(outfd_), "CLEANING 42\n");
        o << "left for the end";
    }
    EXPECT_EQ(contents(outfd_), "CLEANING 42\nleft for the end");
    EXPECT_EQ(contents(errfd_), "drombix: X: reason\n");
}

TEST_F(ConsoleStreams, StandardOutputKeepsTheOrderOfPiecesOfEverySize) {
    // Pieces around the buffer's size (64 KiB): filling it to the byte, one
    // past it, and longer ones that go out at once behind what was held.
    const std::size_t k = 1 << 16;
    // 1 and 65535 fill 65536 exactly, and the next 1 is one past; the empty piece must add
    // nothing.
    const std::vector<std::size_t> sizes = {1, k - 1, 1, 1, k, k + 1, 3, 2 * k + 5, 0, k - 3, 10};
    std::string want;
    {
        Redirect r(1, outfd_);
        ConsoleOut o;
        char c = 'a';
        for (const std::size_t n : sizes) {
            const std::string piece(n, c);
            // A different letter for each of the 11 pieces, 'a' to 'k', makes a swap show even
            // where sizes are equal.
            c = c == 'z' ? 'a' : static_cast<char>(c + 1);
            o << piece;
            want += piece;
        }
        o.flush();
        EXPECT_EQ(o.error(), 0);
    }
    EXPECT_EQ(contents(outfd_), want);
}

TEST_F(ConsoleStreams, AFailedWriteIsKeptAndTheRestDropped) {
    // A descriptor open for reading only: every write fails with EBADF.
    const int ro = ::open(dir_.path("err").c_str(), O_RDONLY);
    ASSERT_GE(ro, 0);
    {
        Redirect r1(1, ro);
        Redirect r2(2, ro);
        ConsoleOut o;
        ErrorOut e;
        o << "lost";
        EXPECT_EQ(o.error(), 0);  // nothing was written yet
        o.flush();
        EXPECT_EQ(o.error(), EBADF);
        e << "lost too";
        EXPECT_EQ(e.error(), EBADF);
    }
    {
        // Once failed, a stream stays silent even where writes would succeed.
        Redirect r1(1, outfd_);
        Redirect r2(2, errfd_);
        ConsoleOut o;
        ErrorOut e;
        {
            // bad1 saves and later restores the good file put there by r1, so the writes after
            // this block would succeed if the stream tried them.
            Redirect bad1(1, ro);
            o << "x";
            o.flush();
            Redirect bad2(2, ro);
            e << "y";
        }
        o << "after";
        o.flush();
        e << "after";
        EXPECT_EQ(o.error(), EBADF);
        EXPECT_EQ(e.error(), EBADF);
    }
    ::close(ro);
    // Empty files show that neither the failed text nor the later text came through, not even when
    // the streams were destroyed.
    EXPECT_EQ(contents(outfd_), "");
    EXPECT_EQ(contents(errfd_), "");
}

}  // namespace
}  // namespace drombix
