// The formats of the exports: dates, mboxrd quoting, HTML and vCard
// escaping and folding, address lists, the bookmark file's nesting, and
// the contacts made from the address book and the mail.
#include <gtest/gtest.h>

#include <string>

#include "support/memsource.h"
#include "cabinet/address.h"
#include "cabinet/dates.h"
#include "cabinet/exports.h"
#include "support/exportall.h"
#include "cabinet/favorites.h"
#include "cabinet/mbox.h"
#include "cabinet/vcard.h"
#include "cabinet_fixture.h"

namespace {

using namespace drombix::test;
namespace cab = drombix::cabinet;

TEST(CabinetFormat, SecondsSince1980) {
    EXPECT_EQ(cab::rfc5322(cab::fromseconds(0)), "Tue, 01 Jan 1980 00:00:00 +0000");
    // 2001-12-02 23:18:53 UTC.
    const cab::Moment m = cab::fromseconds(691802333);
    EXPECT_EQ(cab::rfc5322(m), "Sun, 02 Dec 2001 23:18:53 +0000");
    EXPECT_EQ(cab::asctimeutc(m.utc), "Sun Dec  2 23:18:53 2001");
    EXPECT_EQ(cab::rfc5322(cab::fromseconds(0xFFFFFFFFu)), "Fri, 07 Feb 2116 06:28:15 +0000");
    EXPECT_EQ(cab::rfc5322(cab::fromseconds(631152000u + 86400u * 59u)), "Tue, 29 Feb 2000 00:00:00 +0000");
}

TEST(CabinetFormat, ItemFiveDates) {
    struct Row {
        std::string in, out;  // "" when it must not parse
    };
    const Row rows[] = {
        {"12/2/2001 6:18:53 PM Eastern Standard Time", "Sun, 02 Dec 2001 18:18:53 -0500"},
        {"12/2/01", "Sun, 02 Dec 2001 00:00:00 -0000"},
        {"01-12-02 18:18:53 EST", "Sun, 02 Dec 2001 18:18:53 -0500"},
        {"2001-12-02 18:18:53 EST", "Sun, 02 Dec 2001 18:18:53 -0500"},
        {"12/2/2001", "Sun, 02 Dec 2001 00:00:00 -0000"},
        {"12/2/2001 12:05:00 AM", "Sun, 02 Dec 2001 00:05:00 -0000"},
        {"12/2/2001 12:05:00 PM PST", "Sun, 02 Dec 2001 12:05:00 -0800"},
        {"7/4/99 9:30 AM Central European Time", "Sun, 04 Jul 1999 09:30:00 +0100"},
        {"97-01-05 23:59:59 MET", "Sun, 05 Jan 1997 23:59:59 +0100"},
        {"2/29/2000 1:00:00 AM Mars Standard Time", "Tue, 29 Feb 2000 01:00:00 -0000"},
        {"3/1/68", "Thu, 01 Mar 2068 00:00:00 -0000"},
        {"3/1/69", "Sat, 01 Mar 1969 00:00:00 -0000"},
        {"2/29/2001", ""},
        {"13/1/2001", ""},
        {"12/2/2001 13:00:00 PM", ""},
        {"12/2/2001 24:00:00", ""},
        {"12/2/2001 6:18:53 PM +05:00", ""},
        {"sometime last week", ""},
        {"??", ""},
        {"", ""},
        {"12/2", ""},
        {"12-2-2001", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        cab::Moment m;
        const bool ok = cab::parseitemdate(r.in, m);
        EXPECT_EQ(ok, !r.out.empty());
        if (ok) {
            EXPECT_EQ(cab::rfc5322(m), r.out);
        }
    }
    cab::Moment m;
    ASSERT_TRUE(cab::parseitemdate("12/2/2001 6:18:53 PM Eastern Standard Time", m));
    EXPECT_EQ(cab::asctimeutc(m.utc), "Sun Dec  2 23:18:53 2001");
}

TEST(CabinetFormat, HeaderDates) {
    struct Row {
        std::string in, utc;
    };
    const Row rows[] = {
        {"Sun, 2 Dec 2001 18:18:53 -0500", "Sun Dec  2 23:18:53 2001"},
        {"2 Dec 2001 18:18 +0100 (CET)", "Sun Dec  2 17:18:00 2001"},
        {"Mon, 31 Dec 2001 23:00:00 PST", "Tue Jan  1 07:00:00 2002"},
        {"Sun, 32 Dec 2001 18:18:53 -0500", ""},
        {"Sunday 2 Dec 2001 18:18:53", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        cab::Moment m;
        const bool ok = cab::parsemaildate(r.in, m);
        EXPECT_EQ(ok, !r.utc.empty());
        if (ok) {
            EXPECT_EQ(cab::asctimeutc(m.utc), r.utc);
        }
    }
}

TEST(CabinetFormat, MboxrdQuoting) {
    std::string out;
    cab::appendquoted("From here\n>From there\n>>From x\n From y\nFrom\nFromage\n>>Fro\nx From z", out);
    EXPECT_EQ(out, ">From here\n>>From there\n>>>From x\n From y\nFrom\nFromage\n>>Fro\nx From z");
    EXPECT_EQ(cab::lfonly("a\r\nb\x7f" "c\rd\r\n\r\n"), "a\nb\nc\rd\n\n");
}

TEST(CabinetFormat, HtmlEscaping) {
    EXPECT_EQ(cab::htmlescape("Tom & \"Jerry\" <x> 'y'"), "Tom &amp; &quot;Jerry&quot; &lt;x&gt; &#39;y&#39;");
    EXPECT_EQ(cab::htmlescape("caf\xe9 \x80 \x93"), "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9c");
}

TEST(CabinetFormat, VcardEscapingAndFolding) {
    EXPECT_EQ(cab::vcardescape("a\\b,c;d\r\ne\nf\x7fg"), "a\\\\b\\,c\\;d\\ne\\nf\\ng");
    const std::string line(75, 'x');
    EXPECT_EQ(cab::fold(line), line + "\r\n");
    EXPECT_EQ(cab::fold(line + "yz"), line + "\r\n yz\r\n");
    const std::string longer(200, 'q');
    const std::string folded = cab::fold(longer);
    EXPECT_EQ(folded, longer.substr(0, 75) + "\r\n " + longer.substr(75, 74) + "\r\n " + longer.substr(149) + "\r\n");
    // A UTF-8 letter is never cut.
    const std::string utf = std::string(74, 'x') + "\xc3\xa9" + "y";
    EXPECT_EQ(cab::fold(utf), std::string(74, 'x') + "\r\n \xc3\xa9y\r\n");
    cab::Card c = cab::cardfor("Roe, Bo", "bo@example.com");
    c.note = "line one\r\nline two; ok";
    c.category = "Club, the";
    EXPECT_EQ(cab::cardtext(c),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo;;;\r\nFN:Roe\\, Bo\r\nEMAIL;TYPE=INTERNET:bo@example.com\r\n"
              "NOTE:line one\\nline two\\; ok\r\nCATEGORIES:Club\\, the\r\nEND:VCARD\r\n");
    EXPECT_EQ(cab::cardfor("Ann Marie Lee", "a@x").given, "Ann Marie");
    EXPECT_EQ(cab::cardfor("", "a@x").fn, "a@x");
}

TEST(CabinetFormat, AddressLists) {
    const auto v = cab::parseaddresses(
        "Ann Lee <ann@example.com>, \"Roe, Bo\" <BO@example.com>; cy@example.com (Cy Young)\r\n"
        "ScreenName, <>, dee@example.com");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].name, "Ann Lee");
    EXPECT_EQ(v[0].address, "ann@example.com");
    EXPECT_EQ(v[1].name, "Roe, Bo");
    EXPECT_EQ(v[1].address, "BO@example.com");
    EXPECT_EQ(v[2].name, "Cy Young");
    EXPECT_EQ(v[2].address, "cy@example.com");
    EXPECT_EQ(v[3].name, "");
    EXPECT_EQ(cab::senderaddress("Bo <bo@example.com>"), "bo@example.com");
    EXPECT_EQ(cab::senderaddress("ScreenName"), "-");
    EXPECT_EQ(cab::senderaddress(""), "-");
    std::string value;
    EXPECT_TRUE(cab::headerfield("X: 1\nsubject: a\n b\nTo: c\n", "Subject", value));
    EXPECT_EQ(value, "a b");
    EXPECT_FALSE(cab::headerfield("Subjects: a\n", "Subject", value));
}

TEST(CabinetFormat, BookmarkFileNestsFoldersWithFavorites) {
    // Written as the walk goes; folders that hold no favourite at any depth
    // are left out.
    drombix::StringOut file;
    cab::FavoritesExport w(file);
    w.enter("Empty");
    w.enter("Deeper");
    w.leave();
    w.leave();
    w.enter("Places\tmore fields");
    w.favorite("One <1>", "http://a/");
    w.enter("In");
    w.favorite("Two", "http://b/?x=1&y=2");
    w.leave();
    w.enter("Empty too");
    w.leave();
    w.leave();
    cab::ExportSummary sum;
    w.finish(sum);
    EXPECT_EQ(sum.favorites, 2);
    EXPECT_TRUE(sum.asked.favorites);
    EXPECT_EQ(file.str(),
              "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
              "<!-- This is an automatically generated file.\n"
              "     It will be read and overwritten.\n"
              "     DO NOT EDIT! -->\n"
              "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
              "<TITLE>Bookmarks</TITLE>\n"
              "<H1>Bookmarks</H1>\n"
              "<DL><p>\n"
              "    <DT><H3>Places</H3>\n"
              "    <DL><p>\n"
              "        <DT><A HREF=\"http://a/\">One &lt;1&gt;</A>\n"
              "        <DT><H3>In</H3>\n"
              "        <DL><p>\n"
              "            <DT><A HREF=\"http://b/?x=1&amp;y=2\">Two</A>\n"
              "        </DL><p>\n"
              "    </DL><p>\n"
              "</DL><p>\n");
}

// A cabinet with an address book, a group, favourites and two mails.
std::string bookcabinet() {
    CabinetBuilder b;
    const std::uint32_t root = b.reserve(), book = b.reserve(), ann = b.reserve(), grp = b.reserve(),
                        favs = b.reserve(), f1 = b.reserve(), mails = b.reserve(), m1 = b.reserve(),
                        m2 = b.reserve();
    const std::uint32_t dann = b.add(block(itemstr(1, "Ann") + itemstr(2, "Lee") + itemstr(3, "ANN@example.com") +
                                           itemstr(4, "met; at club")));
    const std::uint32_t dgrp = b.add(block(itemstr(1, "Club") + itemstr(2, "cy@example.com\r\nDee <dee@example.com>")));
    const std::uint32_t df1 = b.add(std::string("http://x.example/?a=1&b=2\0junk", 30));
    const std::uint32_t dm1 = b.add(firstblock(itemstr(6, "Bo Roe <bo@example.com>") +
                                               itemstr(7, "ann@example.com, Eve <eve@example.com>")));
    const std::uint32_t dm2 = b.add(firstblock(itemstr(6, "Robert <BO@example.com>") + itemstr(7, "eve@example.com") +
                                               itemstr(8, "Bo Roe <bo@example.com>")));
    b.putenv(root, Env{0, 0x101, "Me", 0, 0, 0, 0, book});
    b.putenv(book, Env{17, 1, "Address Book", 0, favs, 0, root, ann});
    b.putenv(ann, Env{17, 0, "Ann Lee\tann@example.com", dann, grp, 0, book, 0});
    b.putenv(grp, Env{18, 0, "Club", dgrp, 0, ann, book, 0});
    b.putenv(favs, Env{2, 1, "Favorite Places", 0, mails, book, root, f1});
    b.putenv(f1, Env{2, 0, "X & Y", df1, 0, 0, favs, 0});
    b.putenv(mails, Env{0, 1, "Mail", 0, 0, favs, root, m1});
    b.putenv(m1, Env{7, 0, "m1", dm1, m2, 0, mails, 0});
    b.putenv(m2, Env{7, 0, "m2", dm2, 0, m1, mails, 0});
    return b.finish();
}

TEST(CabinetFormat, ContactsBookFirstThenCorrespondents) {
    const std::string file = bookcabinet();
    cab::MemorySource src(file);
    cab::StringSink h, v;
    std::vector<cab::Stage> stages;
    const cab::ExportSummary s =
        cab::exportcabinet(src, cab::ExportSinks{nullptr, &h, &v}, [&](cab::Stage st) { stages.push_back(st); });
    EXPECT_EQ(stages, (std::vector<cab::Stage>{cab::Stage::favorites, cab::Stage::contacts}));
    EXPECT_EQ(s.messages, 0);  // no mbox asked for
    EXPECT_EQ(s.favorites, 1);
    EXPECT_EQ(s.contacts, 5);
    EXPECT_NE(h.text.find("<DT><H3>Favorite Places</H3>\n    <DL><p>\n        <DT><A HREF=\"http://x.example/?a=1&amp;b=2\">X &amp; Y</A>\n"),
              std::string::npos);
    EXPECT_EQ(v.text,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEMAIL;TYPE=INTERNET:ANN@example.com\r\n"
              "NOTE:met\\; at club\r\nUID:urn:uuid:20aad8fb-fe28-5ca5-bbde-a5143cb4bcc9\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:cy@example.com\r\nEMAIL;TYPE=INTERNET:cy@example.com\r\n"
              "CATEGORIES:Club\r\nUID:urn:uuid:c5b7d078-b6fc-5e55-bad4-73737efa2d87\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Dee;;;\r\nFN:Dee\r\nEMAIL;TYPE=INTERNET:dee@example.com\r\n"
              "CATEGORIES:Club\r\nUID:urn:uuid:6986bfd6-636c-5a55-822d-45f5a963b9cc\r\nEND:VCARD\r\n"
              // bo: "Bo Roe" twice, "Robert" once; the spelling first seen.
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo;;;\r\nFN:Bo Roe\r\nEMAIL;TYPE=INTERNET:bo@example.com\r\nUID:urn:uuid:f6f1dc19-e023-5fda-b0c2-023f69225b3b\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Eve;;;\r\nFN:Eve\r\nEMAIL;TYPE=INTERNET:eve@example.com\r\nUID:urn:uuid:79b520eb-fe71-5b30-a2e9-32d54794104d\r\nEND:VCARD\r\n");
}

TEST(CabinetFormat, SummaryLine) {
    cab::ExportSummary s;
    s.asked = cab::ExportRequest{true, true, true};
    s.messages = 3;
    s.compressed = 2;
    s.favorites = 1;
    s.contacts = 4;
    s.damaged = 5;
    EXPECT_EQ(cab::summaryline(s),
              "Exported 3 messages (2 compressed), 1 favorites and 4 contacts; 5 damaged records skipped.");
    s.structured = false;
    EXPECT_EQ(cab::summaryline(s),
              "Exported 3 messages (2 compressed), 1 favorites and 4 contacts; 5 damaged records skipped; the "
              "cabinet's structure was not found, so the exports hold what a scan for records found.");
    // Only what was asked for; the bodies that could not be decoded apart.
    s.structured = true;
    struct Row {
        cab::ExportRequest asked;
        int undecoded;
        std::string line;
    };
    const Row rows[] = {
        {{true, false, false}, 0, "Exported 3 messages (2 compressed); 5 damaged records skipped."},
        {{false, true, false}, 0, "Exported 1 favorites; 5 damaged records skipped."},
        {{false, false, true}, 0, "Exported 4 contacts; 5 damaged records skipped."},
        {{true, false, true}, 0, "Exported 3 messages (2 compressed) and 4 contacts; 5 damaged records skipped."},
        {{false, true, true}, 0, "Exported 1 favorites and 4 contacts; 5 damaged records skipped."},
        {{true, false, false}, 2,
         "Exported 3 messages (2 compressed); 5 damaged records skipped, 2 bodies could not be decoded."},
        {{true, true, true}, 1,
         "Exported 3 messages (2 compressed), 1 favorites and 4 contacts; 5 damaged records skipped, 1 bodies "
         "could not be decoded."},
    };
    for (const Row& r : rows) {
        s.asked = r.asked;
        s.undecoded = r.undecoded;
        EXPECT_EQ(cab::summaryline(s), r.line);
    }
}

}  // namespace
