#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/outputtable.h"
#include "extract/outputs.h"
#include "extract/scanners.h"
#include "platform/ioerror.h"
#include "textout.h"

namespace drombix {
namespace {

// These three build the trace lines expected on the console. The comparisons are exact, so the
// blank before each tab matters, and so does the one before the colon in nd's "First User :",
// which fd does not have.
std::string fd(const std::string& d, const std::string& u) { return "First Domain: " + d + " \tFirst User: " + u + "\n"; }
std::string nu(const std::string& u, const std::string& a) { return "New User: " + u + " \tAfter: " + a + "\n"; }
std::string nd(const std::string& d, const std::string& u) { return "New Domain: " + d + " \tFirst User : " + u + "\n"; }

class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/drombix-passes-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Only the directory and the stem PFC matter here: the lists land beside it as PFC.eml and
        // PFC.bkm. No test creates PFC.DAT itself.
        input_.parts = fnsplit(dir_ + "/PFC.DAT");
        input_.outfylnm = dir_ + "/PFC.ASC";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Binary mode keeps the CR LF pairs exactly as written. Opening truncates, so a test may call
    // this again to replace the text.
    void writeclean(const std::vector<std::string>& lines) {
        std::ofstream f(input_.outfylnm, std::ios::binary);
        for (const std::string& l : lines) f << l << "\r\n";
    }
    // A file that cannot be opened reads as an empty string, just as an empty file does.
    static std::string slurp(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string eml() const { return dir_ + "/PFC.eml"; }
    std::string bkm() const { return dir_ + "/PFC.bkm"; }

    // As the driver makes a list: its file created first, the reader open
    // on the cleaned text file.
    static std::unique_ptr<DomainList> extract(const OutputRow& row, const PassInput& in, TextReader& reader,
                                               std::unique_ptr<DomainList> live, drombix::TextOut& con) {
        TextWriter w;
        const std::string path = outputpath(row, in.parts);
        if (!w.open(path)) throw IoError(IoStep::create, path, errno);
        if (!reader.isopen() && !reader.open(in.outfylnm)) throw IoError(IoStep::read, in.outfylnm, errno);
        return extractlist(row, drombix::outputof(row).stage, in, reader, std::move(live), w, con);
    }

    std::string dir_;
    PassInput input_;
};

// Only the first two lines leave anything in the expected lists. They cover upper case, a host
// without a dot (x@localhost, not listed), a user name after "/xx" that is listed as kim, and a
// domain that is cut to example.com from example.commercial.
const std::vector<std::string> kMailText = {
    "Mail Ann.Lee@EXAMPLE.COM or x@localhost, then mary@Example.NET",
    "ann@example.com wrote: see /xxkim@example.com and pat@example.commercial",
    "bob2.lee@example.com, sue@example.org",
    "Write to sue@example.com. Thanks",
};

// Covers a port, a closing full stop, a host without a dot, a link with no page part and, as the
// last link, a repeat of the first one in the text.
const std::vector<std::string> kLinkText = {
    "See http://WWW.Example.COM/Index.html and http://www.example.com:80/a?b=1.",
    "HTTP://www.example.org/ http://localhost/x http://example.org/news/",
    "http://www.example.net, http://www.example.com/Index.html",
};

TEST_F(OutputFiles, AddressWorkedExample) {
    writeclean(kMailText);
    input_.verbose = true;
    TextReader reader;
    drombix::StringOut con;
    extract(outputrows()[0], input_, reader, nullptr, con);
    // ann.lee comes from the middle of a line and ann from the first column of the next. Here both
    // stay, giving four names under example.com and one under example.net, the 5 addresses of the
    // summary.
    EXPECT_EQ(slurp(eml()),
              "\r\nexample.com\r\n\tann.lee@example.com\r\n\tann@example.com\r\n\tkim@example.com\r\n"
              "\tpat@example.com\r\n\r\nexample.net\r\n\tmary@example.net\r\n");
    EXPECT_EQ(con.str(), "\nEXTRACTING EMAIL ADDRESSES TO FILE: " + eml() + "\n" + fd("example.com", "ann.lee") +
                             nd("example.net", "mary") + nu("ann", "ann.lee") + nu("kim", "ann") + nu("pat", "kim") +
                             "The file " + input_.outfylnm +
                             " contains 2 unique domains and 5 unique email addresses.\n");
    EXPECT_TRUE(reader.isopen());
    char s[128];
    EXPECT_FALSE(reader.getline(s, sizeof s)) << "the reader is left at the end";
}

TEST_F(OutputFiles, AddressWorkedExampleWithoutFirstColumn) {
    std::vector<std::string> text = kMailText;
    // The two added characters move ann out of the first column. As the shorter form of ann.lee it
    // now takes over that record instead of adding one, so the list has 4 addresses. The
    // replacement prints no trace line of its own; it shows only in kim being placed after ann.
    text[1] = "> " + text[1];
    writeclean(text);
    input_.verbose = true;
    TextReader reader;
    drombix::StringOut con;
    extract(outputrows()[0], input_, reader, nullptr, con);
    EXPECT_EQ(slurp(eml()),
              "\r\nexample.com\r\n\tann@example.com\r\n\tkim@example.com\r\n\tpat@example.com\r\n"
              "\r\nexample.net\r\n\tmary@example.net\r\n");
    EXPECT_EQ(con.str(), "\nEXTRACTING EMAIL ADDRESSES TO FILE: " + eml() + "\n" + fd("example.com", "ann.lee") +
                             nd("example.net", "mary") + nu("kim", "ann") + nu("pat", "kim") + "The file " +
                             input_.outfylnm + " contains 2 unique domains and 4 unique email addresses.\n");
}

TEST_F(OutputFiles, BookmarkWorkedExample) {
    writeclean(kLinkText);
    input_.verbose = true;
    TextReader reader;
    drombix::StringOut con;
    extract(outputrows()[1], input_, reader, nullptr, con);
    EXPECT_EQ(slurp(bkm()),
              "\r\nwww.example.com\r\n\thttp://www.example.com/index.html\r\n\thttp://www.example.com:80/a?b=1.\r\n"
              "\r\nexample.org\r\n\thttp://example.org/news/\r\n\r\nwww.example.net\r\n\thttp://www.example.net\r\n");
    EXPECT_EQ(con.str(), "\nEXTRACTING WWW BOOKMARKS TO FILE: " + bkm() + "\n" + fd("www.example.com", "/index.html") +
                             nu(":80/a?b=1.", "/index.html") + nd("example.org", "/news/") + nd("www.example.net", "") +
                             "The file " + input_.outfylnm + " contains 3 unique domains and 4 unique web pages.\n");
}

TEST_F(OutputFiles, BothPassesShareTheReader) {
    std::vector<std::string> text = kMailText;
    text.insert(text.end(), kLinkText.begin(), kLinkText.end());
    writeclean(text);

    // The link pass first runs with a reader of its own. Its file is saved in bookonly because the
    // shared run below writes to the same path.
    TextReader alone;
    drombix::StringOut quiet;
    extract(outputrows()[1], input_, alone, nullptr, quiet);
    const std::string bookonly = slurp(bkm());
    EXPECT_EQ(quiet.str(), "\nEXTRACTING WWW BOOKMARKS TO FILE: " + bkm() + "\n") << "no trace, no summary";

    TextReader reader;
    drombix::StringOut con;
    extract(outputrows()[0], input_, reader, nullptr, con);
    extract(outputrows()[1], input_, reader, nullptr, con);
    EXPECT_EQ(slurp(bkm()), bookonly);
    // Without this check, two empty results would also compare equal.
    EXPECT_FALSE(bookonly.empty());
    EXPECT_NE(slurp(eml()).find("\tmary@example.net\r\n"), std::string::npos);
    EXPECT_EQ(con.str(), "\nEXTRACTING EMAIL ADDRESSES TO FILE: " + eml() + "\n" +
                             "\nEXTRACTING WWW BOOKMARKS TO FILE: " + bkm() + "\n");
}

// The list writers write names as the passes always did, down to a line
// feed inside a name, which the passes never find: the names written as
// text turn it into CR LF, the ones written as they stand keep it.
TEST_F(OutputFiles, ListWritersKeepLineFeedsInNames) {
    DomainList dom(NameKind::email);
    dom.addentry("ex\nample.com", "jo\ne", 0, nullptr);
    dom.addentry("example.org", "ann", 0, nullptr);
    DomainList udom(NameKind::page);
    udom.addentry("ex\nample.com", "/a\nb", 0, nullptr);
    udom.addentry("example.org", "/x", 0, nullptr);
    drombix::StringOut con;
    TextWriter em;
    ASSERT_TRUE(em.open(eml()));
    writeemail(dom, em);
    em.close();
    TextWriter bk;
    ASSERT_TRUE(bk.open(bkm()));
    writebook(udom, bk);
    bk.close();
    // In the mail list only the user name is written as text: "jo\ne" gains a CR, while the domain
    // keeps its bare line feed both in its heading and after the @.
    EXPECT_EQ(slurp(eml()), "\r\nex\nample.com\r\n\tjo\r\ne@ex\nample.com\r\n\r\nexample.org\r\n\tann@example.org\r\n");
    // In the link list it is the domain inside the link that gains a CR; the heading and the page
    // name keep the bare line feed.
    EXPECT_EQ(slurp(bkm()),
              "\r\nex\nample.com\r\n\thttp://ex\r\nample.com/a\nb\r\n\r\nexample.org\r\n\thttp://example.org/x\r\n");
}

TEST_F(OutputFiles, EmptyTextGivesEmptyFiles) {
    // One text has no bytes at all, the other has lines without a match, an empty line among them.
    // The CR LF that opens a list belongs to its first domain, so with no domains nothing is
    // written, yet the summary still appears with zeros.
    for (const std::vector<std::string>& text :
         {std::vector<std::string>{}, std::vector<std::string>{"nothing to find here", "", "at all"}}) {
        writeclean(text);
        input_.verbose = true;
        TextReader reader;
        drombix::StringOut con;
        extract(outputrows()[0], input_, reader, nullptr, con);
        extract(outputrows()[1], input_, reader, nullptr, con);
        EXPECT_EQ(slurp(eml()), "");
        EXPECT_EQ(slurp(bkm()), "");
        EXPECT_EQ(con.str(), "\nEXTRACTING EMAIL ADDRESSES TO FILE: " + eml() + "\nThe file " + input_.outfylnm +
                                 " contains 0 unique domains and 0 unique email addresses.\n" +
                                 "\nEXTRACTING WWW BOOKMARKS TO FILE: " + bkm() + "\nThe file " + input_.outfylnm +
                                 " contains 0 unique domains and 0 unique web pages.\n");
    }
}

TEST_F(OutputFiles, ExistingFilesAreReplaced) {
    writeclean({"joe@example.com http://example.org/x"});
    {
        // The old contents are far longer than the new lists, so any bytes left over from them
        // would show. Each stream is a temporary that closes at the end of its statement, before
        // the passes run.
        std::ofstream(eml(), std::ios::binary) << std::string(5000, 'x');
        std::ofstream(bkm(), std::ios::binary) << std::string(5000, 'y');
    }
    TextReader reader;
    drombix::StringOut con;
    extract(outputrows()[0], input_, reader, nullptr, con);
    extract(outputrows()[1], input_, reader, nullptr, con);
    EXPECT_EQ(slurp(eml()), "\r\nexample.com\r\n\tjoe@example.com\r\n");
    EXPECT_EQ(slurp(bkm()), "\r\nexample.org\r\n\thttp://example.org/x\r\n");
}

// A list's file takes its name only once it is complete: until the list
// is written and closed, the file of an earlier run stays as it was.
TEST_F(OutputFiles, FileTakesItsNameWhenComplete) {
    writeclean({"joe@example.com"});
    std::ofstream(eml(), std::ios::binary) << "earlier\r\n";
    {
        TextWriter w;
        ASSERT_TRUE(w.open(eml()));
        EXPECT_EQ(slurp(eml()), "earlier\r\n");
        TextReader reader;
        ASSERT_TRUE(reader.open(input_.outfylnm));
        drombix::StringOut con;
        extractlist(outputrows()[0], drombix::outputof(outputrows()[0]).stage, input_, reader, nullptr, w, con);
        EXPECT_EQ(slurp(eml()), "\r\nexample.com\r\n\tjoe@example.com\r\n");
    }
    // The file replaced is gone once its writer is.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator{}), 2)
        << "the cleaned text file and the list, no temporary file";
}

// A list built elsewhere (as the cleaner writes) makes the same file and
// console text as the one read back; the cleaned text file is opened, as
// reading it would need, but not read.
TEST_F(OutputFiles, GivenListMakesTheSameFile) {
    std::vector<std::string> text = kMailText;
    text.insert(text.end(), kLinkText.begin(), kLinkText.end());
    writeclean(text);
    for (const OutputRow& row : outputrows()) {
        SCOPED_TRACE(std::string(drombix::outputof(row).name));
        const std::string path = dir_ + "/PFC" + std::string(drombix::outputof(row).name);
        TextReader reader;
        drombix::StringOut readcon;
        EXPECT_EQ(extract(row, input_, reader, nullptr, readcon), nullptr) << "a list read back is dropped";
        const std::string readback = slurp(path);

        auto live = std::make_unique<DomainList>(row.kind);
        std::string all;
        for (const std::string& l : text) all += l + "\r\n";
        scanlines(row, all.data(), all.size(), *live);
        const DomainList* given = live.get();
        TextReader unread;
        drombix::StringOut livecon;
        EXPECT_EQ(extract(row, input_, unread, std::move(live), livecon).get(), given) << "handed back";
        EXPECT_EQ(slurp(path), readback);
        EXPECT_FALSE(readback.empty());
        EXPECT_EQ(livecon.str(), readcon.str());
        EXPECT_TRUE(unread.isopen());
        char s[128];
        EXPECT_TRUE(unread.getline(s, sizeof s)) << "the reader stands at the first line";
    }
}

}  // namespace
}  // namespace drombix
