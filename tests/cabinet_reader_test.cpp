// The cabinet reader on synthetic files: the tree and its order, the mail
// the tree does not reach, and every check on the numbers of the file,
// each failing record skipped and counted while the rest is exported.
#include <gtest/gtest.h>

#include <string>

#include "support/memsource.h"
#include "cabinet/exports.h"
#include "support/exportall.h"
#include "cabinet/reader.h"
#include "cabinet_fixture.h"

namespace {

using namespace drombix::test;
using drombix::cabinet::ExportSinks;
using drombix::cabinet::ExportSummary;
using drombix::cabinet::MemorySource;
using drombix::cabinet::StringSink;

struct Out {
    ExportSummary sum;
    std::string mbox, htm, vcf;
};

// Passing all three sinks makes one run produce the mail, the favourites and the contacts.
Out exportall(const std::string& file) {
    MemorySource src(file);
    StringSink m, h, v;
    Out o;
    o.sum = drombix::cabinet::exportcabinet(src, ExportSinks{&m, &h, &v});
    o.mbox = m.text;
    o.htm = h.text;
    o.vcf = v.text;
    return o;
}

// Item 24 set to 0 is what puts 1 Jan 1980 in the Date lines the tests expect.
std::string plainmail(const std::string& subject, const std::string& body) {
    return firstblock(itemstr(6, "ann@example.com") + itemstr(10, subject) + itemu32(24, 0)) +
           datablock(0, body);
}

// Subjects in the order the mbox holds them.
std::vector<std::string> subjects(const std::string& mbox) {
    std::vector<std::string> v;
    std::size_t pos = 0;
    // The leading line break ties the match to the start of a line, and 10 is the length of the
    // whole search text, so pos lands on the subject's first letter.
    while ((pos = mbox.find("\nSubject: ", pos)) != std::string::npos) {
        pos += 10;
        v.push_back(mbox.substr(pos, mbox.find('\n', pos) - pos));
    }
    return v;
}

// root -> Inbox (a, b, sub folder Old (c)) -> Sent (d); e only in the index.
struct Tree {
    // The builder is called b, so the envelope of mail b is b_. The envelopes get index numbers 1
    // to 8 and the mail records 9 to 13; with the unused entry 0 that makes 14.
    CabinetBuilder b;
    std::uint32_t root, inbox, a, b_, old, c, sent, d;
    std::uint32_t da, db, dc, dd, de;
    Tree() {
        root = b.reserve(); inbox = b.reserve(); a = b.reserve(); b_ = b.reserve(); old = b.reserve();
        c = b.reserve(); sent = b.reserve(); d = b.reserve();
        da = b.add(plainmail("a", "body a\r\n"));
        db = b.add(plainmail("b", "body b\r\n"));
        dc = b.add(plainmail("c", "body c\r\n"));
        dd = b.add(plainmail("d", "body d\r\n"));
        // No envelope names this record, so it can be found through the index but not through the
        // tree.
        de = b.add(plainmail("e", "body e\r\n"));
        b.putenv(root, Env{0, 1, "ScreenName", 0, 0, 0, 0, inbox});
        b.putenv(inbox, Env{0, 1, "Inbox", 0, sent, 0, root, a});
        b.putenv(a, Env{7, 0, "x\tann\ta", da, b_, 0, inbox, 0});
        b.putenv(b_, Env{7, 0, "b", db, old, a, inbox, 0});
        // The sub folder is a sibling of the mails, linked behind b_. Whatever breaks the chain at
        // a or b_ therefore loses Old and c as well.
        b.putenv(old, Env{0, 1, "Old", 0, 0, b_, inbox, c});
        b.putenv(c, Env{7, 0, "c", dc, 0, 0, old, 0});
        b.putenv(sent, Env{12, 1, "Sent", 0, 0, inbox, root, d});
        b.putenv(d, Env{12, 0, "d", dd, 0, 0, sent, 0});
    }
};

TEST(CabinetReader, TreeOrderThenUnfiled) {
    Tree t;
    const Out o = exportall(t.b.finish());
    // A folder's content comes before its next sibling, so c in Old precedes d in Sent. The
    // unfiled mail follows at the end.
    EXPECT_EQ(subjects(o.mbox), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // The root's title, ScreenName, is not part of the folder path.
    EXPECT_NE(o.mbox.find("Subject: a\nDate: Tue, 01 Jan 1980 00:00:00 +0000\nX-AOL-Folder: Inbox\n"),
              std::string::npos);
    EXPECT_NE(o.mbox.find("Subject: c\nDate: Tue, 01 Jan 1980 00:00:00 +0000\nX-AOL-Folder: Inbox/Old\n"),
              std::string::npos);
    EXPECT_NE(o.mbox.find("Subject: e\nDate: Tue, 01 Jan 1980 00:00:00 +0000\nX-AOL-Folder: (unfiled)\n"),
              std::string::npos);
    EXPECT_EQ(o.sum.messages, 5);
    EXPECT_EQ(o.sum.damaged, 0);
    EXPECT_TRUE(o.sum.structured);
}

TEST(CabinetReader, BrokenNumbersAreSkippedAndCounted) {
    struct Row {
        std::string why;
        std::function<void(Tree&)> harm;
        std::vector<std::string> left;
        int damaged;
    };
    const Row rows[] = {
        {"a next pointer past the index",
         [](Tree& t) { t.b.putenv(t.b_, Env{7, 0, "b", t.db, 999, 0, 0, 0}); },
         {"a", "b", "d", "c", "e"}, 1},
        {"a cycle back to the folder",
         [](Tree& t) { t.b.putenv(t.c, Env{7, 0, "c", t.dc, t.inbox, 0, 0, 0}); },
         {"a", "b", "c", "d", "e"}, 1},
        {"a child pointing at itself",
         [](Tree& t) { t.b.putenv(t.c, Env{7, 0, "c", t.dc, 0, 0, 0, t.c}); },
         {"a", "b", "c", "d", "e"}, 1},
        {"an index entry past the file",
         [](Tree& t) { t.b.entry(t.a) = 0x7FFFFFF0; },
         {"d", "a", "b", "c", "e"}, 1},
        {"an envelope of the wrong length",
         [](Tree& t) { t.b.put(t.old, std::string(125, '\0')); },
         {"a", "b", "d", "c", "e"}, 1},
        {"a data record that is no record",
         [](Tree& t) { t.b.entry(t.db) = 0x20; },
         {"a", "c", "d", "e"}, 1},
        {"a data number past the index",
         [](Tree& t) { t.b.putenv(t.d, Env{12, 0, "d", 4000, 0, 0, 0, 0}); },
         {"a", "b", "c", "d", "e"}, 1},
        {"a record length past the end",
         [](Tree& t) {
             const std::uint64_t at = t.b.put(t.de, plainmail("e", "x"));
             t.b.bytes().replace(at + 4, 4, u32(0x01000000));
         },
         {"a", "b", "c", "d"}, 1},
        {"a record shorter than 4 bytes",
         [](Tree& t) { t.b.put(t.dd, "AO"); },
         {"a", "b", "c", "e"}, 1},
        {"an empty record",
         [](Tree& t) { t.b.put(t.dd, ""); },
         {"a", "b", "c", "e"}, 1},
        {"a first block whose length runs past the record",
         [](Tree& t) { t.b.put(t.da, "AOLH" + u32(500) + itemu16(1, 0) + "AOLF"); },
         {"b", "c", "d", "e"}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Tree t;
        r.harm(t);
        const Out o = exportall(t.b.finish());
        EXPECT_EQ(subjects(o.mbox), r.left);
        EXPECT_EQ(o.sum.damaged, r.damaged);
        EXPECT_TRUE(o.sum.structured);
    }
}

TEST(CabinetReader, WithoutStructureAScanFindsTheMail) {
    Tree t;
    const std::string file = t.b.finish();
    struct Row {
        std::string why;
        std::string file;
    };
    std::string nomagic = file;
    nomagic[0] = 'X';
    std::string badpointer = file;
    badpointer.replace(0x10, 4, u32(0xFFFFFF00));
    std::string notindex = file;
    // The header is 0x30 bytes long, so this is where mail a's record begins.
    notindex.replace(0x10, 4, u32(0x30));  // the first record: RS 00 00, not RS 01 00
    const Row rows[] = {{"no AOLVM100", nomagic}, {"an index pointer past the end", badpointer},
                        {"a pointer to another record", notindex}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const Out o = exportall(r.file);
        EXPECT_FALSE(o.sum.structured);
        // The scan goes through the file in the order the records were written, which here is a to
        // e. Without the tree no folder is known, so they are all unfiled.
        EXPECT_EQ(subjects(o.mbox), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
        EXPECT_EQ(o.mbox.find("X-AOL-Folder: Inbox"), std::string::npos);
        EXPECT_NE(o.mbox.find("X-AOL-Folder: (unfiled)"), std::string::npos);
    }
    const Out none = exportall("plain text without any record at all");
    EXPECT_FALSE(none.sum.structured);
    EXPECT_EQ(none.sum.messages, 0);
    EXPECT_EQ(none.mbox, "");
}

TEST(CabinetReader, EveryTruncationEndsCleanly) {
    Tree t;
    const std::string file = t.b.finish();
    const Out whole = exportall(file);
    // Starts with an empty file and stays below the full size, so each file in the loop lacks at
    // least part of its index.
    for (std::size_t n = 0; n < file.size(); n += 7) {
        SCOPED_TRACE(n);
        const Out o = exportall(file.substr(0, n));
        // The index is at the end: a cut file is read by the scan, and
        // every record it finds whole is exported as it is in the whole file.
        EXPECT_FALSE(o.sum.structured);
        EXPECT_LE(o.sum.messages, whole.sum.messages);
        for (const std::string& s : subjects(o.mbox)) {
            // The closing line break makes a subject that was cut short fail to match.
            const std::string piece = "Subject: " + s + "\n";
            EXPECT_NE(whole.mbox.find(piece), std::string::npos);
        }
    }
    // Cut inside the last mail record: the four before it are whole, the
    // cut one is counted.
    const std::uint64_t last = t.b.entry(t.de);
    // 30 bytes leave the 8-byte record header and 22 bytes of the mail: enough to recognise a
    // record, too few for the length it states.
    const Out o = exportall(file.substr(0, last + 30));
    EXPECT_EQ(subjects(o.mbox), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(o.sum.damaged, 1);
}

TEST(CabinetReader, IndexCountIsTrustedOnlyAsFarAsItsRecord) {
    Tree t;
    std::string file = t.b.finish();
    const std::uint32_t at = drombix::cabinet::le32(reinterpret_cast<const unsigned char*>(file.data()) + 0x10);
    // The count follows the 8-byte record header. Multiplied by 4 bytes an entry, this value would
    // not fit in 32 bits.
    file.replace(at + 8, 4, u32(0xFFFFFFFF));
    MemorySource src(file);
    const drombix::cabinet::Reader rd(src);
    EXPECT_TRUE(rd.structured());
    // The record's length is 4 + 4 * 14 = 60, so (60 - 4) / 4 = 14 entries fit.
    EXPECT_EQ(rd.count(), 14u);  // the entries the record has room for
    EXPECT_EQ(subjects(exportall(file).mbox), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(CabinetReader, AMailUnderTwoEnvelopesIsExportedOnce) {
    Tree t;
    // Both a's and d's envelopes now name record da. The tree meets a's first, so the mail is
    // listed under Inbox and the second mention adds nothing.
    t.b.putenv(t.d, Env{12, 0, "d", t.da, 0, 0, 0, 0});
    const Out o = exportall(t.b.finish());
    // d's own record is now reached by no envelope: it goes to the unfiled.
    EXPECT_EQ(subjects(o.mbox), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_NE(o.mbox.find("Subject: d\nDate: Tue, 01 Jan 1980 00:00:00 +0000\nX-AOL-Folder: (unfiled)\n"),
              std::string::npos);
}

TEST(CabinetReader, ARecordUnderManyNumbersIsExportedOnce) {
    // Index numbers that all lead to a's record: d's envelope points at one
    // of them, a thousand more are in the index only. a is exported once;
    // every number past the first that reaches it is counted.
    Tree t;
    const std::uint32_t first = t.b.entry(t.da);
    const std::uint32_t alias = t.b.reserve();
    t.b.putenv(t.d, Env{12, 0, "d", alias, 0, 0, 0, 0});
    t.b.entry(alias) = first;
    for (int i = 0; i < 1000; ++i) t.b.entry(t.b.reserve()) = first;
    const Out o = exportall(t.b.finish());
    EXPECT_EQ(subjects(o.mbox), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(o.sum.messages, 5);
    EXPECT_EQ(o.sum.damaged, 1001);
}

}  // namespace

namespace {

TEST(CabinetReader, AnAbsurdlyDeepTreeIsCut) {
    // 3000 folders, each the only child of the one before, a mail and a
    // favourite at the bottom.
    CabinetBuilder b;
    const std::uint32_t root = b.reserve();
    std::vector<std::uint32_t> folders;
    for (int i = 0; i < 3000; ++i) folders.push_back(b.reserve());
    const std::uint32_t mail = b.reserve(), fav = b.reserve();
    const std::uint32_t dm = b.add(plainmail("deep", "x\r\n"));
    const std::uint32_t df = b.add(std::string("http://deep/\0", 13));
    b.putenv(root, Env{0, 1, "Me", 0, 0, 0, 0, folders[0]});
    for (std::size_t i = 0; i < folders.size(); ++i) {
        b.putenv(folders[i], Env{2, 1, "F" + std::to_string(i), 0, 0, 0, 0, i + 1 < folders.size() ? folders[i + 1] : mail});
    }
    b.putenv(mail, Env{7, 0, "m", dm, fav, 0, 0, 0});
    b.putenv(fav, Env{2, 0, "Deep", df, 0, 0, 0, 0});
    const Out o = exportall(b.finish());
    EXPECT_EQ(subjects(o.mbox), (std::vector<std::string>{"deep"}));
    // The path has no blank to fold at: it is written as encoded words, on
    // lines of at most 78 characters.
    const auto folder = o.mbox.find("X-AOL-Folder: =?windows-1252?Q?F0/F1/F2/");
    ASSERT_NE(folder, std::string::npos);
    const auto end = o.mbox.find("\nStatus:", folder);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end - folder, 8000u);
    for (std::size_t at = folder; at < end;) {
        const auto eol = o.mbox.find('\n', at);
        EXPECT_LE(eol - at, 78u);
        at = eol + 1;
    }
    EXPECT_EQ(o.sum.favorites, 1);
    EXPECT_NE(o.htm.find("<DT><A HREF=\"http://deep/\">Deep</A>"), std::string::npos);
    EXPECT_EQ(o.htm.find(std::string(4 * 65, ' ')), std::string::npos);
}

}  // namespace
