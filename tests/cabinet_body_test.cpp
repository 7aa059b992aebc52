// Mail bodies and headers: both forms of compressed bodies, the checks on
// their streams, the bomb cap, stub text, old header text, type-5 headers.
#include <gtest/gtest.h>

#include <string>

#include "support/memsource.h"
#include "cabinet/exports.h"
#include "support/exportall.h"
#include "cabinet/inflate.h"
#include "cabinet/mail.h"
#include "cabinet/mbox.h"
#include "cabinet/pipeline.h"
#include "cabinet_fixture.h"
#include "platform/ioerror.h"

namespace {

using namespace drombix::test;
namespace cab = drombix::cabinet;

// One message under root -> "Mail", exported alone.
struct One {
    std::string mbox;
    cab::ExportSummary sum;
};

One exportone(const std::string& data) {
    CabinetBuilder b;
    // The builder's constructor takes index 0, so root, folder and env get 1, 2 and 3 and the mail
    // record gets 4. Reserving them first lets each envelope name its parent and child before
    // those records are written.
    const std::uint32_t root = b.reserve(), folder = b.reserve(), env = b.reserve();
    const std::uint32_t d = b.add(data);
    b.putenv(root, Env{0, 1, "Me", 0, 0, 0, 0, folder});
    b.putenv(folder, Env{0, 1, "Mail", 0, 0, 0, root, env});
    b.putenv(env, Env{7, 0, "m", d, 0, 0, folder, 0});
    const std::string file = b.finish();
    cab::MemorySource src(file);
    cab::StringSink m;
    One o;
    // Just the first sink is given, so the mbox text is the one output; the other two stay null.
    // The thread count is left at its default.
    o.sum = cab::exportcabinet(src, cab::ExportSinks{&m, nullptr, nullptr});
    o.mbox = m.text;
    return o;
}

std::string head() { return firstblock(itemstr(6, "bo@example.com") + itemstr(10, "hi") + itemu32(24, 0)); }

// Each piece becomes a type 256 block of its own, so the caller decides where the stream is cut.
std::string compressedmail(const std::vector<std::string>& pieces) {
    std::string m = head();
    for (const std::string& p : pieces) m += datablock(256, p);
    return m;
}

// The body of the only message: after the header's blank line, without the
// blank line that ends the message.
std::string bodyof(const std::string& mbox) {
    // The first blank line ends the header, so the mbox must hold one. With "H\n\nhi\n\n" the size
    // is 7 and at is 1, which gives substr(3, 3), or "hi\n": the body's own line end stays and the
    // message's closing newline goes. An empty body gives a count of 0.
    const auto at = mbox.find("\n\n");
    return mbox.substr(at + 2, mbox.size() - at - 3);
}

// Both kinds of line end occur here, CR LF and a lone 0x7F. One line begins with From and another
// already begins with >From, so quoting is tested at both depths.
const std::string kText = "Dear Bo,\r\nFrom the start\x7f>From here\r\nbye\r\n";
// Both kinds of line end have become LF, and each From line has gained one more '>', so that the
// quoting can be undone without loss.
const std::string kLf = "Dear Bo,\n>From the start\n>>From here\nbye\n";

TEST(CabinetBody, BothCompressedFormsInflate) {
    const std::string z = deflated(kText, true);
    const std::string raw = deflated(kText, false);
    struct Row {
        std::string why;
        std::vector<std::string> pieces;
    };
    // The first 2 bytes of a zlib stream are its header. Here they fill piece 1 alone, and the
    // rest follows in pieces of at most 5 bytes, so the inflater has to carry its state from one
    // block to the next.
    std::vector<std::string> zpieces{z.substr(0, 2)};
    for (const std::string& p : split(z.substr(2), 5)) zpieces.push_back(p);
    // In the raw form the first piece is 4 bytes that are not part of the stream. This test puts
    // the text length there, but other tests put "abcd" there and still get their body, so the
    // value does not decide whether a body inflates.
    std::vector<std::string> rawpieces{u32(static_cast<std::uint32_t>(kText.size()))};
    for (const std::string& p : split(raw, 7)) rawpieces.push_back(p);
    // The last 4 bytes of the zlib stream are its Adler-32. Three of them go on the end of the
    // last raw piece and the fourth into a block of its own, so the raw stream ends before the
    // final piece begins.
    std::vector<std::string> rawtrailer = rawpieces;
    rawtrailer.back() += z.substr(z.size() - 4, 3);
    rawtrailer.push_back(z.substr(z.size() - 1));
    const Row rows[] = {
        {"zlib: the header alone in piece 1, the stream over many pieces", zpieces},
        {"zlib: the whole stream in one piece", {z}},
        {"raw deflate over pieces 2..n", rawpieces},
        {"raw deflate with the 4 check bytes behind it, split over two pieces", rawtrailer},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const One o = exportone(compressedmail(r.pieces));
        EXPECT_EQ(bodyof(o.mbox), kLf);
        EXPECT_EQ(o.sum.messages, 1);
        // This counts messages, not blocks: a body cut into many type 256 blocks still adds 1.
        EXPECT_EQ(o.sum.compressed, 1);
        EXPECT_EQ(o.sum.damaged, 0);
        EXPECT_EQ(o.mbox.find("X-DROMBIX-Damaged"), std::string::npos);
    }
}

TEST(CabinetBody, BadStreamsAreExportedAsDamaged) {
    std::string z = deflated(kText, true);
    std::string badadler = z;
    // Flipping the lowest bit is sure to make the checksum differ, while the deflate data in front
    // of it stays valid.
    badadler.back() = static_cast<char>(badadler.back() ^ 1);
    const std::string raw = deflated(kText, false);
    struct Row {
        std::string why;
        std::vector<std::string> pieces;
    };
    // The "abcd" rows use the raw form, whose first piece is 4 bytes outside the stream. Up to 4
    // bytes may follow a raw stream's end, so the two rows with trailing bytes use 5: "12345" in
    // one piece, and "mor" plus "ee" over two.
    const Row rows[] = {
        {"an Adler-32 that does not match", {badadler.substr(0, 2), badadler.substr(2)}},
        {"a zlib stream cut short", {z.substr(0, 2), z.substr(2, z.size() / 2)}},
        {"a raw stream cut short", {"abcd", raw.substr(0, raw.size() - 3)}},
        {"bytes of another stream behind the end", {"abcd", raw + "12345"}},
        {"the stream ends more than 4 bytes before the last piece's end", {"abcd", raw, "mor", "ee"}},
        {"garbage", {"abcd", std::string(40, '\xff')}},
        {"a raw form with no piece after the first", {"abcd"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const One o = exportone(compressedmail(r.pieces));
        // A body that can't be inflated does not cost the message: it is still written, with a
        // header line that marks it and a fixed text in place of the body.
        EXPECT_NE(o.mbox.find("\nX-DROMBIX-Damaged: body\n"), std::string::npos);
        EXPECT_EQ(bodyof(o.mbox), std::string(cab::kDamagedBody) + "\n");
        EXPECT_EQ(o.sum.messages, 1);
        // The two counters are separate. A message whose body fails counts as undecoded and leaves
        // damaged at 0.
        EXPECT_EQ(o.sum.damaged, 0);
        EXPECT_EQ(o.sum.undecoded, 1);
    }
}

TEST(CabinetBody, InflatingStopsAtTheCap) {
    // The cap is 1000 times the compressed size, so 100 bytes may give 100,000, up to a ceiling of
    // 256 MiB, which a compressed size of 1 GiB reaches.
    EXPECT_EQ(cab::inflatecap(100), 100000u);
    EXPECT_EQ(cab::inflatecap(std::size_t{1} << 30), std::size_t{256} << 20);
    const std::string big(300000, 'a');
    const std::string z = deflated(big, true, 9);
    // This holds when z is under 600 bytes, a ratio above 500 to 1.
    ASSERT_LT(z.size() * 1000, big.size() * 2);  // well compressed
    const std::vector<std::string_view> pieces{z};
    std::string out;
    // A cap equal to the inflated size is enough; one byte less must fail.
    EXPECT_TRUE(cab::inflatepieces(pieces, out, big.size()));
    EXPECT_EQ(out, big);
    EXPECT_FALSE(cab::inflatepieces(pieces, out, big.size() - 1));
    // After a failure out may hold part of the text, but no more than the whole of it.
    EXPECT_LE(out.size(), big.size());
    // Through the export: 1000 times the compressed bytes is the most, and
    // long runs of one letter inflate to about 1028 times.
    const std::string bomb(5000000, 'a');
    const std::string zb = deflated(bomb, true, 9);
    // The premise of the check below: zb must be under 5000 bytes, or its cap of 1000 times would
    // let the whole body through. At about 1028 to 1 it has some 4,860 bytes, which allows about
    // 4.86 million of the 5 million.
    ASSERT_GT(bomb.size(), zb.size() * 1000);
    const One o = exportone(compressedmail({zb}));
    EXPECT_NE(o.mbox.find("X-DROMBIX-Damaged: body"), std::string::npos);
    EXPECT_EQ(o.sum.undecoded, 1);
}

TEST(CabinetBody, TheBodiesOfAFileShareOneBudget) {
    // The budget grows in three ways: 1000 times a small file, 4 GiB for one of 100 MiB (1000
    // times would be near 98 GiB), and 16 times the size for one of 1 GiB.
    EXPECT_EQ(cab::inflatebudget(1000), 1000000u);
    EXPECT_EQ(cab::inflatebudget(std::uint64_t{100} << 20), std::uint64_t{4} << 30);
    EXPECT_EQ(cab::inflatebudget(std::uint64_t{1} << 30), std::uint64_t{16} << 30);
    // Forty bodies of 300,000 bytes and a budget of 10 of them: the first
    // ten are written, those after marked, whatever the threads; an empty
    // body always fits.
    std::vector<std::string> records;
    for (int i = 0; i < 40; ++i) {
        // The last body is empty but is still deflated, so it passes through the inflater like the
        // others and needs none of the budget.
        const std::string body = i == 39 ? std::string() : std::string(300000, static_cast<char>('a' + i % 26));
        records.push_back(firstblock(itemstr(10, "s" + std::to_string(i))) + datablock(256, deflated(body, true, 9)));
    }
    std::string first;
    // The run with 0 threads comes first because its text is what the other runs are compared
    // with.
    for (const unsigned threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(threads);
        cab::StringSink m;
        int written = 0, marked = 0;
        {
            cab::MboxExport mbox(m);
            const std::vector<cab::Consumer*> consumers{&mbox};
            // The callback tells the test how each message came out. Its counters are plain ints,
            // so the test relies on calls that don't overlap, whatever the thread count. The last
            // argument is the budget, 3,000,000 bytes.
            cab::MessagePipeline p(consumers, threads, [&](const cab::MailItem& j) {
                ++written;
                if (j.damaged) ++marked;
            }, 10 * 300000);
            for (const std::string& r : records) {
                auto job = std::make_unique<cab::MailJob>();
                // The record is copied into the job before it is parsed, and readmail gets the
                // job's own bytes, so whatever mail may refer to lives as long as the job does.
                job->rec.assign(r.begin(), r.end());
                ASSERT_TRUE(cab::readmail(job->rec.data(), job->rec.size(), job->mail));
                job->folder = "Mail";
                p.submit(std::move(job));
            }
            // The counts and the text are complete only once the pipeline has finished, so they
            // are read after this call and after the block has ended.
            p.finish();
        }
        EXPECT_EQ(written, 40);
        // s0 to s9 use up the budget, s10 to s38 are the 29 marked ones, and s39 is empty and
        // fits: 10 + 29 + 1 = 40.
        EXPECT_EQ(marked, 29);
        if (threads == 0) first = m.text;
        EXPECT_EQ(m.text, first);
    }
    // The first mark must come after the subject of s9 and before that of s11, and none may follow
    // the subject of s39. This pins which messages lost their body, not just how many.
    const auto tenth = first.find("Subject: s9\n");
    const auto marked = first.find("X-DROMBIX-Damaged: body");
    EXPECT_LT(tenth, marked);
    EXPECT_LT(marked, first.find("Subject: s11\n"));
    EXPECT_EQ(first.find("X-DROMBIX-Damaged", first.find("Subject: s39\n")), std::string::npos);
}

TEST(CabinetBody, StubTextIsDroppedAndPiecesJoin) {
    // The text block right after the 257 one is dropped, while those after the 258 and 260 blocks
    // are kept. A CR that ends one block and an LF that begins the next make a single line end,
    // and the 259 block between two texts leaves no trace.
    const std::string m = head() + datablock(257, "\x01\x00") + datablock(0, "Get the new version") +
                          datablock(258, "xx") + datablock(260, "xx") + datablock(0, "one \r") +
                          datablock(0, "\ntwo\r\n") + datablock(259, "x") + datablock(0, "three\r\n");
    const One o = exportone(m);
    EXPECT_EQ(bodyof(o.mbox), "one \ntwo\nthree\n");
    EXPECT_EQ(o.sum.compressed, 0);
}

TEST(CabinetBody, StoredHeaderText) {
    struct Row {
        std::string why;
        std::string mail;
        std::string header;  // between the From line and the blank line
        std::string body;
    };
    // The literal is split before Date because D and a are hex digits: written together, "\x7fDa"
    // would be read as one escape. The two 0x7F at the end make the blank line that closes the
    // header.
    const std::string type5 = "From: Bo <bo@example.com>\x7fTo: me@example.com\x7fSubject: a\x7f\tb\x7f"
                              "Date: Sun, 2 Dec 2001 18:18:53 -0500\x7f\x7f";
    const Row rows[] = {
        {"type 5 with 0x7F line ends",
         firstblock(itemstr(6, "other@example.com")) + datablock(5, type5) + datablock(0, "hello\r\n"),
         "From: Bo <bo@example.com>\nTo: me@example.com\nSubject: a\n\tb\nDate: Sun, 2 Dec 2001 18:18:53 -0500\n"
         "X-AOL-Folder: Mail\nStatus: O\nX-Mozilla-Status: 0000\nContent-Type: text/plain; charset=windows-1252\n",
         "hello\n"},
        {"old header text after the body, with its own Content-Type",
         firstblock(itemstr(10, "x")) + datablock(0, "<HTML>hi</HTML>\r\n----- Headers -----\r\n") +
             datablock(0, "From: a@example.com\r\nContent-Type: text/html\r\n"),
         "From: a@example.com\nContent-Type: text/html\nX-AOL-Folder: Mail\nStatus: O\nX-Mozilla-Status: 0000\n", "<HTML>hi</HTML>\n"},
        {"a forwarded mail's marker in the body, the real one after it",
         firstblock(itemstr(6, "real@example.com")) +
             datablock(0, "See below.\r\n----- Headers -----\r\nFrom: forged@example.com\r\nSubject: fw\r\n\r\n"
                          "the forwarded text\r\n") +
             datablock(0, "----- Headers -----\r\nFrom: Real <real@example.com>\r\nSubject: ok\r\n\tgo\r\n\r\n"),
         "From: Real <real@example.com>\nSubject: ok\n\tgo\nX-AOL-Folder: Mail\nStatus: O\nX-Mozilla-Status: 0000\n"
         "Content-Type: text/plain; charset=windows-1252\n",
         "See below.\n----- Headers -----\nFrom: forged@example.com\nSubject: fw\n\nthe forwarded text\n"},
        {"a marker followed by a body line is body text",
         firstblock(itemstr(6, "real@example.com")) +
             datablock(0, "hi\r\n----- Headers -----\r\nFrom: forged@example.com\r\nno header here\r\n"),
         "From: real@example.com\nX-AOL-Folder: Mail\nStatus: O\nX-Mozilla-Status: 0000\nContent-Type: text/plain; charset=windows-1252\n",
         "hi\n----- Headers -----\nFrom: forged@example.com\nno header here\n"},
        {"a marker followed by a continuation first is body text",
         firstblock(itemstr(6, "real@example.com")) + datablock(0, "hi\r\n----- Headers -----\r\n\tX: y\r\n"),
         "From: real@example.com\nX-AOL-Folder: Mail\nStatus: O\nX-Mozilla-Status: 0000\nContent-Type: text/plain; charset=windows-1252\n",
         "hi\n----- Headers -----\n\tX: y\n"},
        {"a header line that begins with From",
         firstblock("") + datablock(5, "From nobody\x7fX: y\x7f"),
         ">From nobody\nX: y\nX-AOL-Folder: Mail\nStatus: O\nX-Mozilla-Status: 0000\nContent-Type: text/plain; charset=windows-1252\n", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const One o = exportone(r.mail);
        const auto eol = o.mbox.find('\n');
        ASSERT_NE(eol, std::string::npos);
        const auto blank = o.mbox.find("\n\n");
        // The slice starts after the From line and keeps the last header line's newline. For "From
        // x\nA: b\n\n", eol is 6 and blank is 11, so 5 characters from 7 give "A: b\n".
        EXPECT_EQ(o.mbox.substr(eol + 1, blank + 1 - eol - 1), r.header);
        EXPECT_EQ(bodyof(o.mbox), r.body);
    }
    // The From line: the stored From's address, the stored date in UTC.
    EXPECT_EQ(exportone(rows[0].mail).mbox.substr(0, 45), "From bo@example.com Sun Dec  2 23:18:53 2001\n");
}

TEST(CabinetBody, HeaderMadeFromItems) {
    // In the attachment blocks the file name starts after 14 bytes and ends at a zero byte or at
    // the end of the data, so "xxxx" is not part of it. The explicit length of 12 is needed to
    // keep the bytes behind that zero. The second pic.jpg repeats a name already listed.
    const std::string m = firstblock(itemstr(11, "ScreenName") + itemstr(7, "a@example.com\r\nb@example.com") +
                                     itemstr(8, "c@example.com") + itemstr(9, "d@example.com") +
                                     itemstr(16, "Rae <r@example.com>") + itemstr(10, "Subj") +
                                     itemstr(5, "12/2/2001 6:18:53 PM Eastern Standard Time")) +
                          datablock(1, std::string(14, '\0') + std::string("pic.jpg\0xxxx", 12)) +
                          datablock(1, std::string(14, '\0') + "notes.txt") +
                          datablock(1, std::string(14, '\0') + "pic.jpg") + datablock(0, "<html><b>x</b></html>");
    const One o = exportone(m);
    // The whole text is compared, so the order of the header lines counts too. The screen name
    // gains @aol.com, the two To addresses are joined by a comma, and the repeated attachment is
    // listed once. Eastern Standard Time becomes -0500 in Date, while the From line shows UTC. The
    // body begins with <html>, which makes the type text/html, and it gains the line end it
    // lacked.
    EXPECT_EQ(o.mbox,
              "From ScreenName@aol.com Sun Dec  2 23:18:53 2001\n"
              "From: ScreenName <ScreenName@aol.com>\n"
              "To: a@example.com, b@example.com\n"
              "Cc: c@example.com\n"
              "Bcc: d@example.com\n"
              "Reply-To: Rae <r@example.com>\n"
              "Subject: Subj\n"
              "Date: Sun, 02 Dec 2001 18:18:53 -0500\n"
              "X-AOL-Folder: Mail\n"
              "X-AOL-Attachment: pic.jpg\n"
              "X-AOL-Attachment: notes.txt\n"
              "Status: O\n"
              "X-Mozilla-Status: 0000\n"
              "Content-Type: text/html; charset=windows-1252\n"
              "\n"
              "<html><b>x</b></html>\n"
              "\n");
    // A date string that does not parse is kept as it stands.
    const One u = exportone(firstblock(itemstr(5, "sometime last week")));
    EXPECT_NE(u.mbox.find("\nX-AOL-Date: sometime last week\n"), std::string::npos);
    // With no sender and no readable date, the From line falls back to "-" and the start of 1980.
    EXPECT_EQ(u.mbox.substr(0, 31), "From - Tue Jan  1 00:00:00 1980");
}

TEST(CabinetBody, BrokenLaterBlocks) {
    // The first block says two blocks follow; the second one's length is wrong.
    const std::string first = firstblock(itemu16(2, 2) + itemstr(10, "s"));
    const std::string good = datablock(0, "text\r\n");
    std::string bad = datablock(0, "more");
    // Bytes 4 to 7 of a block hold its length, right after the "AOLH" marker; 9999 reaches far
    // beyond this record.
    bad.replace(4, 4, u32(9999));
    struct Row {
        std::string why;
        std::string mail;
        bool damaged;
    };
    // Each damaged row breaks one thing. In the last row the number of blocks is right, but the
    // sub-item claims 50 bytes and has 2.
    const Row rows[] = {
        {"a block whose length runs past the record", first + good + bad, true},
        {"fewer blocks than the first block says", first + good, true},
        {"all blocks there", first + good + good, false},
        {"a sub-item running past its block",
         first + good + block(itemu16(12, 0) + u16(13) + '\x07' + u32(50) + "ab"), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const One o = exportone(r.mail);
        EXPECT_EQ(o.sum.messages, 1);
        // The mark must be there in the damaged rows and absent from the good one, so a reader
        // that marked everything would fail as well.
        EXPECT_EQ(o.mbox.find("X-DROMBIX-Damaged: body") != std::string::npos, r.damaged);
        EXPECT_EQ(o.sum.undecoded, r.damaged ? 1 : 0);
        EXPECT_EQ(o.sum.damaged, 0);
    }
}

}  // namespace

namespace {

TEST(CabinetBody, SameBytesWhateverTheThreads) {
    // 400 messages under one folder: compressed in both forms, plain, damaged.
    CabinetBuilder b;
    const std::uint32_t root = b.reserve(), folder = b.reserve();
    std::vector<std::uint32_t> envs;
    // All the envelopes are reserved before any is written, because each one names the next.
    for (int i = 0; i < 400; ++i) envs.push_back(b.reserve());
    for (int i = 0; i < 400; ++i) {
        // The filler runs from 0 to 2999 bytes and varies from message to message, so with several
        // threads the bodies need not be ready in the order they were submitted.
        const std::string body = "message " + std::to_string(i) + "\r\nFrom here\r\n" + std::string(static_cast<std::size_t>(i * 37 % 3000), 'x');
        std::string data = firstblock(itemstr(10, "s" + std::to_string(i)) + itemu32(24, static_cast<std::uint32_t>(i)));
        // The remainder picks the kind: 0 is zlib, 1 is raw deflate, 2 is plain text, and 3 is a
        // raw form that can't be inflated, 100 messages of each.
        if (i % 4 == 0) {
            const std::string z = deflated(body, true);
            data += datablock(256, z.substr(0, 2)) + datablock(256, z.substr(2));
        } else if (i % 4 == 1) {
            data += datablock(256, "abcd") + datablock(256, deflated(body, false));
        } else if (i % 4 == 2) {
            data += datablock(0, body);
        } else {
            data += datablock(256, "abcd") + datablock(256, "not deflate at all");
        }
        const std::uint32_t d = b.add(data);
        // The messages form a chain through next, which the last one ends with 0. The folder names
        // just the first of them as its child.
        b.putenv(envs[static_cast<std::size_t>(i)],
                 Env{7, 0, "m", d, i + 1 < 400 ? envs[static_cast<std::size_t>(i) + 1] : 0, 0, folder, 0});
    }
    b.putenv(root, Env{0, 1, "Me", 0, 0, 0, 0, folder});
    b.putenv(folder, Env{0, 1, "Mail", 0, 0, 0, root, envs[0]});
    const std::string file = b.finish();
    cab::MemorySource src(file);
    cab::StringSink one;
    const cab::ExportSummary s1 = cab::exportcabinet(src, cab::ExportSinks{&one, nullptr, nullptr}, {}, 0);
    EXPECT_EQ(s1.messages, 400);
    // Three of the four kinds are compressed, and the 100 that fail to inflate are counted here as
    // well as in undecoded.
    EXPECT_EQ(s1.compressed, 300);
    EXPECT_EQ(s1.undecoded, 100);
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        cab::StringSink many;
        const cab::ExportSummary s = cab::exportcabinet(src, cab::ExportSinks{&many, nullptr, nullptr}, {}, threads);
        // The output must not depend on which thread finishes first: messages come out in their
        // order in the file.
        EXPECT_EQ(many.text, one.text);
        EXPECT_EQ(s.messages, s1.messages);
        EXPECT_EQ(s.compressed, s1.compressed);
        EXPECT_EQ(s.undecoded, s1.undecoded);
    }
}

// A sink that fails after some messages, as a full disk does.
struct FailingSink final : drombix::TextOut {
    int left;
    explicit FailingSink(int n) : left(n) {}
    void write(const char*, std::size_t) override {
        // left counts calls of write, not messages. Starting from 50, fifty calls pass and the
        // next one throws. After that left is below zero and further calls pass again, so the
        // error shows up once and must not be lost.
        if (left-- == 0) throw drombix::IoError(drombix::IoStep::write, "X.mbox", 28);
    }
};

TEST(CabinetBody, AWriteFailureStopsTheThreads) {
    CabinetBuilder b;
    const std::uint32_t root = b.reserve(), folder = b.reserve();
    std::vector<std::uint32_t> envs;
    for (int i = 0; i < 200; ++i) envs.push_back(b.reserve());
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t d = b.add(firstblock(itemstr(10, "s")) + datablock(256, deflated("body", true)));
        b.putenv(envs[static_cast<std::size_t>(i)],
                 Env{7, 0, "m", d, i + 1 < 200 ? envs[static_cast<std::size_t>(i) + 1] : 0, 0, folder, 0});
    }
    b.putenv(root, Env{0, 1, "Me", 0, 0, 0, 0, folder});
    b.putenv(folder, Env{0, 1, "Mail", 0, 0, 0, root, envs[0]});
    const std::string file = b.finish();
    cab::MemorySource src(file);
    for (const int threads : {0, 4}) {
        // A new sink for each run, since a used one has already thrown and would not do so again.
        FailingSink sink(50);
        // The error has to reach the calling thread. With 4 threads an exception that escaped from
        // a worker's own function would end the whole program instead of being caught here.
        EXPECT_THROW(cab::exportcabinet(src, cab::ExportSinks{&sink, nullptr, nullptr}, {}, threads), drombix::IoError);
    }
}

}  // namespace

namespace {

TEST(CabinetBody, ZlibIsLoadedByName) {
    std::string why;
    EXPECT_TRUE(cab::inflateready(why)) << why;
    cab::ZlibCalls calls;
    EXPECT_TRUE(cab::loadzlib(cab::zliblibrary(), calls, why)) << why;
#ifndef _WIN32
    // A library that is not there, and one that is not zlib.
    why.clear();
    EXPECT_FALSE(cab::loadzlib("libdrombix-missing.so.9", calls, why));
    // The reason is the loader's message without the library's name in front.
    EXPECT_EQ(why, "cannot open shared object file: No such file or directory");
#endif
#ifdef __linux__
    why.clear();
    // The C library opens without trouble, so this gets past loading and fails at the lookup of
    // the first missing function. The name ends in an underscore because zlib's inflateInit2 is a
    // macro over inflateInit2_.
    EXPECT_FALSE(cab::loadzlib("libc.so.6", calls, why));
    EXPECT_EQ(why, "has no inflateInit2_");
#endif
}

}  // namespace
