// The line scanners of the two lists: which finds of a line they place.
#include "extract/scanners.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace drombix {
namespace {

// "dom: a, b; dom2: c".
std::string listing(const DomainList& list) {
    // An empty list gives an empty string. An empty name shows as nothing after its separator, so
    // "example.com: " is a domain with one empty name.
    std::string text;
    for (const domain* d = list.head(); d != nullptr; d = d->nxt) {
        if (d != list.head()) text += "; ";
        text += d->domnm + ":";
        for (const local* l = d->loc; l != nullptr; l = l->nxt) text += (l == d->loc ? " " : ", ") + l->locnm;
    }
    return text;
}

struct LineCase {
    std::vector<std::string> lines;  // each passed with its line feed
    std::string list;
    const char* why;
};

// The line as the readers hand it over: at the start of a buffer of
// kLineSize bytes, which the scanners may read past the line's end.
LineBuf linebuf(const std::string& line) {
    // copy() writes no NUL, and the cut to kLineSize - 1 leaves the last byte alone, so the line's
    // end rests on what the buffer held before.
    LineBuf s;
    line.substr(0, kLineSize - 1).copy(s.s, kLineSize - 1);
    return s;
}

// Each case through both scanners: names copied sixteen bytes a step and a
// byte at a time.
void runlines(NameKind kind, const std::vector<LineCase>& cases) {
    // The lists are new for each case but shared by its lines, so a case of several lines tests
    // how a later find merges with an earlier one.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.why);
        DomainList list(kind);
        DomainList plain(kind);
        ListBuilder fast(list);
        ListBuilder bytewise(plain);
        for (const std::string& line : c.lines) {
            const LineBuf s = linebuf(line + "\n");
            if (kind == NameKind::email) {
                // The call without template arguments takes the path of sixteen bytes a step;
                // `false` below picks the one that goes byte by byte. Both must give the list the
                // case expects, not merely the same one.
                scanemailline(s.s, fast, nullptr);
                scanemailline<ListBuilder, false>(s.s, bytewise, nullptr);
            } else {
                scanbookline(s.s, fast, nullptr);
                scanbookline<ListBuilder, false>(s.s, bytewise, nullptr);
            }
        }
        EXPECT_EQ(listing(list), c.list);
        EXPECT_EQ(listing(plain), c.list);
    }
}

TEST(Scanners, AddressLineRules) {
    // After a '/', a user name of two or more characters loses its first two: "xxkim" gives "kim",
    // "ab" gives the empty name, and "a" stays. When a name found past the first column is the
    // tail of a listed one, it takes its place: " joe" replaces "xjoe". The empty name is the tail
    // of every name, so "x @example.com" replaces "joe", and "bob" then adds nothing.
    runlines(NameKind::email, {
        {{"no address here, only text."}, "", "no '@'"},
        {{"Ann.Lee@EXAMPLE.COM and ann.lee@example.com"}, "example.com: ann.lee", "case folded"},
        {{"to joe@ or me@ you, x@example.com"}, "example.com: x", "empty domains rejected, the search goes on"},
        {{"joe@@example.com"}, "example.com: ", "the second '@' ends the first domain and is found at once"},
        {{"see sue@example.com."}, "", "a full stop keeps the domain from being accepted"},
        {{"bob2.lee@example.com, sue@example.org"}, "", "a rejected user name hides the rest of the line"},
        {{"x@localhost, mary@example.net"}, "example.net: mary", "a rejected domain hides nothing"},
        {{"a@b.example.com@c.example.org"}, "b.example.com: a; c.example.org: b.example.com", "chained '@'"},
        {{"see /xxkim@example.com"}, "example.com: kim", "'/' rule drops two"},
        {{"see /ab@example.com"}, "example.com: ", "'/' rule on two characters"},
        {{"see /a@example.com"}, "example.com: a", "'/' rule leaves a single character"},
        {{"see /@example.com"}, "example.com: ", "'@' right after '/'"},
        {{"http://user@www.example.com/"}, "www.example.com: er", "the '/' of a link"},
        {{"xxkim@example.com"}, "example.com: xxkim", "no '/' rule in the first column"},
        {{"@example.com", "joe@example.com"}, "example.com: ", "'@' in the first column: empty name, first column"},
        {{"joe@example.com", "x @example.com", "bob@example.com"}, "example.com: ",
         "the empty name replaces and then takes in every name"},
        {{"xjoe@example.com", "joe@example.com"}, "example.com: xjoe, joe", "first column: not merged"},
        {{"xjoe@example.com", " joe@example.com"}, "example.com: joe", "further along: replaces"},
        {{"pat@example.commercial"}, "example.com: pat", "shortened domain"},
        {{"me@example.co.uk, you@mail.example.co.uk"}, "mail.example.co.uk: me, you",
         "a subdomain found after its parent takes its place"},
        {{"a~b@example.com"}, "example.com: b", "'~' ends the user name"},
        {{"joe@example.com\b"}, "example.com: joe", "a backspace ends the domain"},
        {{std::string(60, 'a') + "@" + std::string(61, 'b') + ".com"},
         std::string(61, 'b') + ".com: " + std::string(60, 'a'), "a line of 126 characters"},
    });
}

TEST(Scanners, BookmarkLineRules) {
    runlines(NameKind::page, {
        {{"HTTP://www.example.com/ Http://www.example.com/a https://www.example.com/b"}, "",
         "only lower-case http:// counts"},
        {{"see http://www.example.com. now"}, "", "a full stop rejects the domain"},
        {{"see http://www.example.com/. now"}, "www.example.com: /.", "with a path the full stop is part of it"},
        {{"http://www.example.com:8080/x?y=1&z=2"}, "www.example.com: :8080/x?y=1&z=2", "port and query"},
        {{"http://www.example.com/Index.html http://WWW.EXAMPLE.COM/index.HTML"}, "www.example.com: /index.html",
         "lower-cased"},
        {{"http://www.example.com, http://www.example.com", "http://www.example.com"}, "www.example.com: ",
         "empty paths"},
        {{"http://user@www.example.com/"}, "", "the domain 'user' is rejected"},
        {{"http://a.example.com/http://b.example.org"}, "a.example.com: /http://b.example.org",
         "the path swallows a following link"},
        {{"http://www.example.comics/x"}, "www.example.com: /x", "shortened domain"},
        {{"http://localhost/x http://example.org/news/"}, "example.org: /news/", "rejected domain, search goes on"},
        {{"http://a.com/x\"http://b.com/y"}, "a.com: /x; b.com: /y", "the search resumes after the path's end"},
        {{"http://http://www.example.com"}, "", "the second 'http' was taken as the first domain"},
        {{"http:// http://www.example.org"}, "www.example.org: ", "an empty domain"},
        {{"xhttp://www.example.org/a"}, "www.example.org: /a", "no boundary needed before http"},
        {{"Subject: see http://localhost:http://x.com and mailto:x ftp://y http:/z"}, "x.com: ",
         "other colons are passed over"},
    });
}

TEST(Scanners, LineWithoutLineFeed) {
    DomainList list(NameKind::page);
    ListBuilder links(list);
    // The buffer is a temporary that is gone after this statement. The listing below is made
    // later, so the names must have been copied out of it.
    scanbookline(linebuf("http://www.example.com").s, links, nullptr);
    scanbookline(linebuf("x http://www.example.org/a").s, links, nullptr);
    EXPECT_EQ(listing(list), "www.example.com: ; www.example.org: /a");
    DomainList mail(NameKind::email);
    ListBuilder addresses(mail);
    scanemailline(linebuf("joe@example.com").s, addresses, nullptr);
    EXPECT_EQ(listing(mail), "example.com: joe");
}

// Every pair a scanner hands over, in order.
struct PairLog {
    std::string log;
    // One line for each pair, such as "example.com|joe|0". The flag is written as a single digit.
    void addqueued(std::string_view d, std::string_view u, int boline) {
        log.append(d).append("|").append(u).append("|").append(1, static_cast<char>('0' + boline)).append("\n");
    }
    // Logged just like a queued pair and without the output stream, so the log shows what was
    // found and in which order, not which of the two calls brought it.
    void addentry(std::string_view d, std::string_view u, int boline, drombix::TextOut*) { addqueued(d, u, boline); }
};

// A random line: runs of name characters of every class, '@', "http://",
// separators, and now and then a byte outside printable text; the buffer
// past the line's NUL holds name characters too, which no scan may take.
LineBuf randomline(std::mt19937& rng) {
    static const std::string kPieces[] = {"@", "http://", "http:", "/", ".", "-", "_", "$", "?", ":", "&", "=",
                                          " ", "~", "\b", "\x80", "\xE1", "A", "Z", "a", "z", "0", "9", ".com",
                                          ".co.uk", "WWW.", "Mail", "\n"};
    std::uniform_int_distribution<std::size_t> piece(0, sizeof kPieces / sizeof kPieces[0] - 1);
    // At most kLineSize - 2 characters, so the NUL written after them still lies within the
    // buffer.
    std::uniform_int_distribution<std::size_t> len(0, kLineSize - 2);
    const std::size_t want = len(rng);
    std::string line;
    while (line.size() < want) line += kPieces[piece(rng)];
    // The last piece may run over the wanted length and is cut, which also leaves broken ends such
    // as "htt".
    line.resize(want);
    LineBuf s;
    // The order matters: the whole buffer is filled first, then the line is laid over its start,
    // then the NUL set. A scan that ran past the NUL would pick up these name characters and give
    // a different log.
    for (std::size_t i = 0; i < kLineSize; ++i) s.s[i] = "aZ9.-_$/:@"[i % 10];
    line.copy(s.s, line.size());
    s.s[line.size()] = '\0';
    return s;
}

// The names copied sixteen bytes a step are those copied a byte at a time,
// wherever in the buffer a find lies, up to its last byte.
TEST(Scanners, VectorCopiesMatchBytewise) {
    using Scan = void (*)(const char*, PairLog&, drombix::TextOut*);
    const struct {
        Scan vector;
        Scan bytewise;
        const char* what;
    } kScanners[] = {
        {scanemailline<PairLog, true>, scanemailline<PairLog, false>, "address line: "},
        {scanbookline<PairLog, true>, scanbookline<PairLog, false>, "link line: "},
    };
    // The seed is fixed, so a failing round comes up again in the next run.
    std::mt19937 rng(14u);
    std::size_t finds = 0;
    for (int round = 0; round < 20000; ++round) {
        const LineBuf s = randomline(rng);
        for (const auto& sc : kScanners) {
            PairLog vec;
            PairLog plain;
            sc.vector(s.s, vec, nullptr);
            sc.bytewise(s.s, plain, nullptr);
            ASSERT_EQ(vec.log, plain.log) << sc.what << s.s;
            // This adds up bytes of the logs, not pairs. All that counts is that the sum is above
            // 0 at the end: otherwise every comparison would have been between two empty logs.
            finds += vec.log.size();
        }
    }
    EXPECT_GT(finds, 0u);
}

}  // namespace
}  // namespace drombix
