// Long options on the command line: taken out wherever they stand, the
// export files they ask for, and the unknown ones refused.
#include "driver/longopts.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include <filesystem>
#include <string>
#include <vector>

#include "cabinet_fixture.h"
#include "driver/messages.h"
#include "driver/run.h"
#include "testutil.h"
#include "textout.h"

namespace {

using drombix::test::slurp;
using drombix::test::TempDir;
namespace fs = std::filesystem;

// Runs the whole program on a console held in memory. Each run below has a Fake of its own, so the
// texts and the key count belong to that run alone.
struct Fake {
    drombix::StringOut text;
    drombix::StringOut err;
    int keys = 0;
    int key = 'x';
    std::function<void()> onkey;  // called when the key is read
    // The key callback counts first, then calls onkey, then answers. A test can thus look at the
    // disk while the run still waits at its prompt.
    int run(const std::vector<std::string>& args) {
        drombix::Console con{text, err, [] {}, [this] {
                                 ++keys;
                                 if (onkey) onkey();
                                 return key;
                             }};
        return drombix::run(args, con);
    }
};

// A cabinet of one mail in the folder "Mail".
std::string onemail() {
    using namespace drombix::test;
    CabinetBuilder b;
    // The places are reserved before anything is written because the entries name each other: the
    // root names the folder, the folder names the root and the mail, and the mail names the
    // folder.
    const std::uint32_t root = b.reserve(), folder = b.reserve(), env = b.reserve();
    // The sender and the subject stand in the first block, the body in a data block. The body's CR
    // LF becomes a bare LF in the .mbox expected further down.
    const std::uint32_t d = b.add(firstblock(itemstr(6, "Bo <bo@example.com>") + itemstr(10, "Hi") + itemu32(24, 0)) +
                                  datablock(0, "see http://www.example.com/ ok\r\n"));
    b.putenv(root, Env{0, 1, "Me", 0, 0, 0, 0, folder});
    b.putenv(folder, Env{0, 1, "Mail", 0, 0, 0, root, env});
    // The entry's own name "m" differs from the subject "Hi", so the exported Subject line shows
    // which of the two was used.
    b.putenv(env, Env{7, 0, "m", d, 0, 0, folder, 0});
    return b.finish();
}

TEST(LongOptions, TakenOutWhereverTheyStand) {
    const auto lo = drombix::takelongoptions({"--contacts", "F.PFC", "--mbox", "--Be", "--", "x"});
    EXPECT_EQ(lo.rest, (std::vector<std::string>{"F.PFC", "--Be", "--", "x"}));
    EXPECT_TRUE(lo.asks("--mbox"));
    EXPECT_TRUE(lo.asks("--contacts"));
    EXPECT_FALSE(lo.asks("--favorites"));
    EXPECT_TRUE(drombix::takelongoptions({"F", "--version", "--help"}).version);
    EXPECT_FALSE(drombix::takelongoptions({"F", "--version", "--help"}).help);
    struct Row {
        std::string arg;
        bool islong;
    };
    const Row rows[] = {{"--be", false}, {"--VVV", false}, {"--", false}, {"-x", false}, {"--mbox", true},
                        {"--b e", true}, {"--MBOX", true}, {"--help.x", true}, {"---", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.arg);
        EXPECT_EQ(drombix::islongoption(r.arg), r.islong);
    }
}

TEST(LongOptions, OutputDirTakesItsValue) {
    struct Row {
        std::vector<std::string> args;
        std::string dir;
        std::vector<std::string> rest;
        std::string why;
    };
    // The value leaves the arguments together with its option. In the third row "--mbox" is
    // therefore the directory's name and appears neither in rest nor as an option of its own.
    const Row rows[] = {
        {{"F", "--output-dir", "out"}, "out", {"F"}, "the next argument"},
        {{"--output-dir=out", "F", "-be"}, "out", {"F", "-be"}, "after '=', in front of the file"},
        {{"F", "--output-dir", "--mbox"}, "--mbox", {"F"}, "the next argument, whatever it looks like"},
        {{"F", "--output-dir=a=b"}, "a=b", {"F"}, "only the first '=' separates"},
        {{"F", "--output-dir=x", "--output-dir", "y"}, "y", {"F"}, "the last one counts"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const auto lo = drombix::takelongoptions(r.args);
        // This check has to end the test when it fails, since the next line reads the value.
        ASSERT_TRUE(lo.outputdir.has_value());
        EXPECT_EQ(*lo.outputdir, r.dir);
        EXPECT_EQ(lo.rest, r.rest);
    }
    // Without the option there is no value at all, which differs from an empty one: that is
    // refused below, whether it comes after '=' or as an argument, just like a missing one.
    EXPECT_FALSE(drombix::takelongoptions({"F", "-be"}).outputdir.has_value());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"F", "--output-dir"}, {"F", "--output-dir="}, {"F", "--output-dir", ""}}) {
        // The exception is caught by hand because its message and path are compared. The path
        // carries the option's name here, not a file's.
        try {
            (void)drombix::takelongoptions(args);
            ADD_FAILURE() << "accepted without a directory";
        } catch (const drombix::Failure& f) {
            EXPECT_EQ(std::string(f.what()),
                      "Option --output-dir needs a directory!\n\n       Type DROMBIX --help for the options.");
            EXPECT_EQ(f.path, "--output-dir");
        }
    }
}

// The parser takes exactly the options of its table, and the help names
// every one of them as an option line.
TEST(LongOptions, TheHelpListsEveryOptionTheParserTakes) {
    const std::string help = drombix::helptext();
    for (const drombix::LongOptionName& o : drombix::longoptionnames()) {
        SCOPED_TRACE(o.name);
        const std::string name = o.name;
        // The line break and the two blanks in front tie the name to the start of an option line,
        // so a mention within a sentence does not count. The second form is for an option with a
        // short "-h" before it.
        EXPECT_TRUE(help.find("\n  " + name) != std::string::npos || help.find("\n  -h, " + name) != std::string::npos);
        std::vector<std::string> args{"F", name};
        // An option that takes a value would be refused without one, so it gets a directory here
        // and is tried with '=' as well.
        if (o.takesvalue) args.push_back("DIR");
        EXPECT_NO_THROW((void)drombix::takelongoptions(args));
        if (o.takesvalue) {
            EXPECT_NO_THROW((void)drombix::takelongoptions({"F", name + "=DIR"}));
        }
        // A longer or shorter spelling is no abbreviation of it.
        EXPECT_THROW((void)drombix::takelongoptions({"F", name + "x"}), drombix::Failure);
        // For "--mbox" these two checks try "--mboxx" and "--mbo".
        EXPECT_THROW((void)drombix::takelongoptions({"F", name.substr(0, name.size() - 1)}), drombix::Failure);
    }
}

TEST(LongOptions, UnknownOneEndsTheRunBeforeAnything) {
    TempDir dir;
    const std::string in = dir.file("MAIL.PFC", "text\n");
    struct Row {
        std::vector<std::string> args;
        std::string bad;
        std::string close;  // the option suggested, "" for none
    };
    const Row rows[] = {
        {{in, "--mbx"}, "--mbx", "--mbox"},
        {{"--MBOX", in}, "--MBOX", "--mbox"},
        {{in, "-be", "--favorits"}, "--favorits", "--favorites"},
        {{in, "--favourite"}, "--favourite", "--favorites"},
        {{in, "--contact"}, "--contact", "--contacts"},
        {{in, "--timezones=+0100"}, "--timezones=+0100", "--timezone"},
        {{in, "--output-dr", "x"}, "--output-dr", "--output-dir"},
        {{"/?", "--x"}, "--x", ""},
        {{in, "--mailbox"}, "--mailbox", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bad);
        Fake fake;
        EXPECT_EQ(fake.run(r.args), 1);
        const std::string advice = r.close.empty() ? "Type DROMBIX --help for the options."
                                                   : "Type DROMBIX --help for the options; did you mean " + r.close + "?";
        EXPECT_EQ(fake.text.str(), "ERROR: Unknown option " + r.bad + " !\n\n       " + advice);
        EXPECT_EQ(fake.err.str(), "drombix: " + r.bad + ": unknown option\n");
        EXPECT_EQ(fake.keys, 0);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    Fake help;
    EXPECT_EQ(help.run({in, "--help"}), 0);
    EXPECT_EQ(help.text.str(), drombix::helptext());
    Fake bare;
    EXPECT_EQ(bare.run({"--mbox"}), 0);
    EXPECT_EQ(bare.text.str(), drombix::usagetext() + "\n");
}

TEST(LongOptions, ExportsAfterTheExtractionStages) {
    TempDir dir;
    const std::string in = dir.file("MAIL.PFC", onemail());
    Fake fake;
    EXPECT_EQ(fake.run({"--contacts", in, "--favorites", "-e", "--mbox"}), 0);
    const std::string title = drombix::titletext() + "\n";
    const std::string p = dir.path("MAIL");
    EXPECT_EQ(fake.text.str(), title + "\nCLEANING PFC FILE: " + in + "\n" + "\nEXTRACTING EMAIL ADDRESSES TO FILE: " + p +
                                   ".eml\n" + "\nEXPORTING MAIL TO FILE: " + p + ".mbox\n" +
                                   "\nEXPORTING FAVORITES TO FILE: " + p + ".htm\n" +
                                   "\nEXPORTING CONTACTS TO FILE: " + p + ".vcf\n" +
                                   "Exported 1 messages (0 compressed), 0 favorites and 1 contacts; 0 damaged "
                                   "records skipped.\nPFC CLEANED!\n\n");
    EXPECT_EQ(slurp(p + ".mbox"),
              "From bo@example.com Tue Jan  1 00:00:00 1980\nFrom: Bo <bo@example.com>\nSubject: Hi\n"
              "Date: Tue, 01 Jan 1980 00:00:00 +0000\nX-AOL-Folder: Mail\nStatus: O\nX-Mozilla-Status: 0000\n"
              "Content-Type: text/plain; charset=windows-1252\n\nsee http://www.example.com/ ok\n\n");
    EXPECT_NE(slurp(p + ".htm").find("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"), std::string::npos);
    EXPECT_NE(slurp(p + ".vcf").find("FN:Bo\r\nEMAIL;TYPE=INTERNET:bo@example.com\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(p + ".ASC"));
    EXPECT_TRUE(fs::exists(p + ".eml"));
    EXPECT_FALSE(fs::exists(p + ".bkm"));

    // Only one export, no option word, a file without structure.
    TempDir two;
    const std::string flat = two.file("FLAT", "just text\n");
    Fake f2;
    EXPECT_EQ(f2.run({flat, "--favorites"}), 0);
    EXPECT_EQ(f2.text.str(), title + "\nCLEANING PFC FILE: " + flat + "\n\nEXPORTING FAVORITES TO FILE: " +
                                 two.path("FLAT.htm") +
                                 "\nExported 0 favorites; 0 damaged "
                                 "records skipped; the cabinet's structure was not found, so the exports hold "
                                 "what a scan for records found.\nPFC CLEANED!\n\n");
    EXPECT_EQ(slurp(two.path("FLAT.ASC")), "just text\r\n");
}

TEST(LongOptions, ExportFilesAreCreatedBeforeThePrompt) {
    TempDir dir;
    const std::string in = dir.file("MAIL.PFC", onemail());
    // Created before the prompt, and gone again with Q: an export of an
    // earlier run stays as it was, none is left where none was.
    dir.file("MAIL.vcf", "earlier\r\n");
    Fake quit;
    quit.key = 'q';
    std::vector<std::string> atprompt;
    quit.onkey = [&] {
        for (const auto& e : fs::directory_iterator(dir.path(""))) atprompt.push_back(e.path().filename().string());
    };
    EXPECT_EQ(quit.run({in, "--mbox", "--contacts"}), 0);
    std::size_t temps = 0;
    for (const std::string& n : atprompt) temps += n.find(".drombix-tmp-") != std::string::npos ? 1u : 0u;
    EXPECT_EQ(temps, 3u) << "the .ASC, the .mbox and the .vcf";
    EXPECT_FALSE(fs::exists(dir.path("MAIL.mbox")));
    EXPECT_EQ(slurp(dir.path("MAIL.vcf")), "earlier\r\n");
    EXPECT_EQ(slurp(dir.path("MAIL.ASC")), "");
    EXPECT_FALSE(fs::exists(dir.path("MAIL.htm")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("")), fs::directory_iterator{}), 3);

    // An export file that cannot be created is reported before the prompt.
    fs::create_directory(dir.path("MAIL.htm"));
    Fake fail;
    EXPECT_EQ(fail.run({in, "--favorites"}), 1);
    EXPECT_EQ(fail.keys, 0);
    EXPECT_EQ(fail.text.str(), "ERROR: Unable to open output File " + dir.path("MAIL.htm") +
                                   " !\n\n       A directory has the output file's name: please rename or remove it.");
}

TEST(LongOptions, AnExportPathThatLeadsToTheInputIsRefused) {
    // The input takes the name of each export in turn while all three are asked for, so exactly
    // one of them collides with it.
    for (const std::string ext : {".mbox", ".htm", ".vcf"}) {
        SCOPED_TRACE(ext);
        TempDir dir;
        const std::string in = dir.file("MAIL" + ext, onemail());
        Fake fake;
        EXPECT_EQ(fake.run({in, "--mbox", "--favorites", "--contacts"}), 1);
        EXPECT_EQ(fake.text.str(), "ERROR: Output File " + in +
                                       " would overwrite the input file!\n\n       Please rename the input file.");
        // The builder gives the same bytes again, so a fresh cabinet serves to show that the input
        // is unchanged. The missing .ASC shows that the refusal comes before any output is put in
        // place.
        EXPECT_EQ(slurp(in), onemail());
        EXPECT_FALSE(fs::exists(dir.path("MAIL.ASC")));
    }
}

}  // namespace
