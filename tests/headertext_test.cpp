// Header text as mail readers take it: encoded words, phrases, address
// lists, folding and the decoding of display names; SHA-1 and the cards'
// UUIDs; the zone of stored times.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cabinet/dates.h"
#include "cabinet/rfc2047.h"
#include "cabinet/uuid.h"
#include "platform/zoneinfo.h"

namespace {

namespace cab = drombix::cabinet;

TEST(HeaderText, EncodedWordsStayWithinTheirLimitAndDecodeBack) {
    EXPECT_EQ(cab::encodedwords("Zo\xeb Wong"), "=?windows-1252?Q?Zo=EB_Wong?=");
    // Specials of a phrase are encoded too, so the words stand anywhere.
    EXPECT_EQ(cab::encodedwords("a,b\"c_d=e?"), "=?windows-1252?Q?a=2Cb=22c=5Fd=3De=3F?=");
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>(0x80 + i % 0x80);
    const std::string words = cab::encodedwords(text);
    std::size_t at = 0;
    std::size_t count = 0;
    while (at < words.size()) {
        std::size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        EXPECT_LE(end - at, cab::kMaxEncodedWord);
        EXPECT_EQ(words.compare(at, 17, "=?windows-1252?Q?"), 0);
        at = end + 1;
        ++count;
    }
    EXPECT_GT(count, 10u);
    // Decoded, the words give the text back (as UTF-8).
    EXPECT_EQ(cab::decodedname(cab::encodedwords("Ren\xe9" "e Lef\xe8vre \x80")), "Ren\xc3\xa9" "e Lef\xc3\xa8vre \xe2\x82\xac");
}

TEST(HeaderText, UnstructuredValues) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"plain text", "plain text"},
        {"Saved Mail/Caf\xe9 R\xe9union", "Saved =?windows-1252?Q?Mail/Caf=E9_R=E9union?="},
        {"Caf\xe9 and more words", "=?windows-1252?Q?Caf=E9?= and more words"},
        {"a =?utf-8?Q?x?= b", "a =?windows-1252?Q?=3D=3Futf-8=3FQ=3Fx=3F=3D?= b"},
        {"line\r\nend\ttab\x1b", "line end tab "},
    };
    for (const Row& r : rows) EXPECT_EQ(cab::unstructuredvalue(r.in), r.out) << r.in;
}

TEST(HeaderText, PhrasesAndAddressLists) {
    EXPECT_EQ(cab::phrase("Ann Lee"), "Ann Lee");
    EXPECT_EQ(cab::phrase("Lee, Ann"), "\"Lee, Ann\"");
    EXPECT_EQ(cab::phrase("Dr. \"Bo\" \\ x"), "\"Dr. \\\"Bo\\\" \\\\ x\"");
    EXPECT_EQ(cab::phrase("Zo\xeb"), "=?windows-1252?Q?Zo=EB?=");
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        // ASCII entries that are valid stay byte for byte, with their separators.
        {"a@x.com,b@x.com;  \"Roe, Bo\" <bo@x.com>", "a@x.com,b@x.com;  \"Roe, Bo\" <bo@x.com>"},
        {"Zo\xeb Wong <zo@x.com>, ann@x.com", "=?windows-1252?Q?Zo=EB_Wong?= <zo@x.com>, ann@x.com"},
        {"\"Wong, Zo\xeb\" <zo@x.com>", "=?windows-1252?Q?Wong=2C_Zo=EB?= <zo@x.com>"},
        {"zo@x.com (Zo\xeb)", "=?windows-1252?Q?Zo=EB?= <zo@x.com>"},
        {"Dr. Bo <bo@x.com>", "\"Dr. Bo\" <bo@x.com>"},
        {"Bad\x1b[1m <b@x.com>", "\"Bad [1m\" <b@x.com>"},
        // No ASCII address to keep: the entry becomes one phrase.
        {"Zo\xeb", "=?windows-1252?Q?Zo=EB?="},
        {"z\xf6@x.com", "=?windows-1252?Q?z=F6=40x=2Ecom?="},
    };
    for (const Row& r : rows) EXPECT_EQ(cab::addresslistvalue(r.in), r.out) << r.in;
}

TEST(HeaderText, LinesFoldAt78WhereABlankAllows) {
    EXPECT_EQ(cab::headerline("Subject", "short", false), "Subject: short\n");
    std::string words;
    for (int i = 0; i < 60; ++i) words += (i ? " w" : "w") + std::to_string(i);
    const std::string folded = cab::headerline("Subject", words, false);
    std::string unfolded;
    std::size_t at = 0;
    while (at < folded.size()) {
        const std::size_t eol = folded.find('\n', at);
        EXPECT_LE(eol - at, 78u);
        if (at > 0) {
            EXPECT_EQ(folded[at], ' ');
        }
        unfolded += folded.substr(at, eol - at);
        at = eol + 1;
    }
    EXPECT_EQ(unfolded, "Subject: " + words);
    // An address list folds only outside quotes and angle brackets.
    std::string list;
    for (int i = 0; i < 8; ++i) list += std::string(i ? ", " : "") + "\"Some Body " + std::to_string(i) + "\" <some.body@example.com>";
    const std::string to = cab::headerline("To", list, true);
    at = 0;
    while (at < to.size()) {
        const std::size_t eol = to.find('\n', at);
        const std::string line = to.substr(at, eol - at);
        EXPECT_LE(line.size(), 78u) << line;
        // Every quoted string ends on the line it begins on.
        EXPECT_EQ(std::count(line.begin(), line.end(), '"') % 2, 0) << line;
        at = eol + 1;
    }
    // No blank: the word stays whole, longer than the line.
    const std::string word(100, 'x');
    EXPECT_EQ(cab::headerline("X", word, false), "X: " + word + "\n");
}

TEST(HeaderText, DisplayNamesDecoded) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"=?windows-1252?Q?Zo=EB_Miller?=", "Zo\xc3\xab Miller"},
        {"=?ISO-8859-1?q?Zo=EB?= =?iso-8859-1?q?_Miller?=", "Zo\xc3\xab Miller"},
        {"=?utf-8?B?Wm/Dqw==?= Miller", "Zo\xc3\xab Miller"},
        {"=?us-ascii?Q?Ann?= Lee", "Ann Lee"},
        {"=?utf-8*en?Q?Ann?=", "Ann"},
        {"Zo\xeb Miller", "Zo\xc3\xab Miller"},
        {"  \x93Quoted\x94 \x80 ", "\xe2\x80\x9cQuoted\xe2\x80\x9d \xe2\x82\xac"},
        {"=?koi8-r?Q?x?= y", "=?koi8-r?Q?x?= y"},
        {"=?utf-8?Q?bad=FF?=", "bad\xc3\xbf"},
        {"Tab\there\x1b", "Tab here"},
        {"=?windows-1252?Q?a?=x=?windows-1252?Q?b?=", "axb"},
        {"=?windows-1252?B?###?=", "=?windows-1252?B?###?="},
    };
    for (const Row& r : rows) EXPECT_EQ(cab::decodedname(r.in), r.out) << r.in;
}

TEST(Uuid, Sha1KnownVectors) {
    EXPECT_EQ(cab::sha1hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(cab::sha1hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(cab::sha1hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(cab::sha1hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Lengths around the padding's edge: 55, 56 and 64 bytes.
    EXPECT_EQ(cab::sha1hex(std::string(55, 'a')), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
    EXPECT_EQ(cab::sha1hex(std::string(56, 'a')), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
    EXPECT_EQ(cab::sha1hex(std::string(64, 'a')), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
}

TEST(Uuid, NameBasedInTheUrlNamespace) {
    // As Python's uuid.uuid5(uuid.NAMESPACE_URL, name) gives them.
    EXPECT_EQ(cab::uuid5url("mailto:zo@mail.example.com"), "abce9df4-1f22-5b32-a893-f0579dc680d5");
    EXPECT_EQ(cab::uuid5url("mailto:ann@example.com"), "20aad8fb-fe28-5ca5-bbde-a5143cb4bcc9");
    EXPECT_EQ(cab::uuid5url("http://python.org/"), "4c565f0d-3f5a-5890-b41b-20cf47701c5e");
}

TEST(Zone, OffsetsParse) {
    struct Row {
        const char* in;
        bool ok;
        int minutes;
    };
    const Row rows[] = {{"+0000", true, 0},   {"-0500", true, -300}, {"+0130", true, 90}, {"+2359", true, 1439},
                        {"+2400", false, 0},  {"-0560", false, 0},   {"0500", false, 0},  {"+500", false, 0},
                        {"+05:00", false, 0}, {"", false, 0},        {"EST", false, 0}};
    for (const Row& r : rows) {
        int m = 12345;
        EXPECT_EQ(cab::parseoffset(r.in, m), r.ok) << r.in;
        if (r.ok) {
            EXPECT_EQ(m, r.minutes) << r.in;
        }
    }
}

TEST(Zone, WallClockTimesPutInTheirZone) {
    // 2001-12-02 18:18:53 on the wall clock.
    cab::Moment wall;
    ASSERT_TRUE(cab::parseitemdate("12/2/2001 6:18:53 PM", wall));
    EXPECT_FALSE(wall.knownzone);
    const cab::Moment utc = cab::inzone(wall, cab::TimeZone{});
    EXPECT_EQ(cab::rfc5322(utc), "Sun, 02 Dec 2001 18:18:53 -0000");
    const cab::Moment east = cab::inzone(wall, cab::TimeZone{cab::TimeZone::offset, 90});
    EXPECT_EQ(cab::rfc5322(east), "Sun, 02 Dec 2001 18:18:53 +0130");
    EXPECT_EQ(cab::asctimeutc(east.utc), "Sun Dec  2 16:48:53 2001");
    const cab::Moment seconds = cab::inzone(cab::fromseconds(691802333), cab::TimeZone{cab::TimeZone::offset, -300});
    EXPECT_EQ(cab::rfc5322(seconds), "Sun, 02 Dec 2001 23:18:53 -0500");
}

#ifndef _WIN32
TEST(Zone, NamedZonesFollowDaylightSaving) {
    std::string why;
    if (!drombix::selectzone("America/New_York", why)) GTEST_SKIP() << "no zone data: " << why;
    const cab::TimeZone york{cab::TimeZone::named, 0};
    cab::Moment winter, summer;
    ASSERT_TRUE(cab::parseitemdate("12/2/2001 18:18:53", winter));
    ASSERT_TRUE(cab::parseitemdate("7/4/2001 12:00:00", summer));
    EXPECT_EQ(cab::rfc5322(cab::inzone(winter, york)), "Sun, 02 Dec 2001 18:18:53 -0500");
    EXPECT_EQ(cab::rfc5322(cab::inzone(summer, york)), "Wed, 04 Jul 2001 12:00:00 -0400");
    EXPECT_FALSE(drombix::selectzone("Mars/Olympus", why));
    EXPECT_FALSE(drombix::selectzone("../../etc/passwd", why));
    EXPECT_FALSE(drombix::selectzone("/etc/localtime", why));
    ASSERT_TRUE(drombix::selectzone("UTC", why));
}
#endif

}  // namespace
