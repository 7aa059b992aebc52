// The run sequence with a stand-in console: option words, the order of the
// checks, the key prompt, and how failures become a message and status 1.
#include "driver/run.h"

#include <gtest/gtest.h>

#include "support/testplan.h"
#include "testutil.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "drombix.h"
#include "platform/ioerror.h"
#include "textout.h"

namespace {

using drombix::test::slurp;
using drombix::test::TempDir;

using drombix::Console;
using drombix::Options;
using drombix::parseoptions;
using drombix::run;
namespace fs = std::filesystem;



// A console that records what happened, in order, and answers with `key`.
struct FakeConsole {
    drombix::StringOut text;
    drombix::StringOut err;
    bool terminal = false;
    std::vector<std::string> events;
    std::function<int()> key = [] { return 'x'; };
    // The lambdas keep `this`, and the console is built on `text` and `err` of this object, so the
    // FakeConsole must stay in place and outlive the Console made here.
    Console console() {
        // Each event carries the length of the text written so far, which fixes its place in the
        // output: "clear@0" means nothing was printed before the screen was cleared.
        return Console{text, err, [this] { events.push_back("clear@" + std::to_string(text.str().size())); },
                       [this] {
                           // The event is recorded before key() is called, so a key that throws
                           // still leaves its mark.
                           events.push_back("key@" + std::to_string(text.str().size()));
                           return key();
                       },
                       terminal};
    }
};

// Runs with the lists built as the text is written, or read back.
int runwith(FakeConsole& fake, const std::vector<std::string>& args, bool readback = false) {
    Console con = fake.console();
    // The switch is shared by the whole test program, so it is set for this one run and put back
    // to false before the status is returned.
    drombix::test::readback = readback;
    const int status = run(args, con);
    drombix::test::readback = false;
    return status;
}

// Whether the options ask for the output whose letter is `letter`.
bool wants(const Options& opt, char letter) {
    // Options::outputs and the output table share one index: entry i of the one belongs to row i
    // of the other. A letter that no row has gives false.
    for (std::size_t i = 0; i < drombix::kOutputCount; ++i) {
        if (drombix::outputtable()[i].letter == letter) return opt.outputs[i];
    }
    return false;
}

TEST(Driver, OptionWordLetters) {
    struct Row {
        std::string word;
        bool b, e, v;
        std::string why;
    };
    // The letters count wherever they stand and in either case, and v is judged apart from b and
    // e: "-bV" sets b and the trace, while "-v" sets the trace and asks for no list.
    const Row rows[] = {
        {"-be", true, true, false, "both"},
        {"EB", true, true, false, "upper case, no dash"},
        {"-e", false, true, false, "address file"},
        {"-bV", true, false, true, "trace with b"},
        {"hello", false, true, false, "any word holding an e"},
        {"-v", false, false, true, "v alone selects no file"},
        {"/?", false, false, false, "no letter at all"},
        {"", false, false, false, "empty word"},
        {"xxbxxvxxExx", true, true, true, "letters anywhere"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const Options o = parseoptions(r.word);
        EXPECT_EQ(wants(o, 'b'), r.b);
        EXPECT_EQ(wants(o, 'e'), r.e);
        EXPECT_EQ(o.verbose, r.v);
    }
}

TEST(Driver, HelpAndVersionTouchNothing) {
    const std::string usage = drombix::usagetext() + "\n";
    // The usage text answers an empty command line and a first word "/?", and then later words
    // change nothing: "/?" followed by "-h" still gives the usage, not the help.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"/?"}, {"/?", "-v"}, {"/?", "-h"}}) {
        FakeConsole fake;
        EXPECT_EQ(runwith(fake, args), 0);
        EXPECT_EQ(fake.text.str(), usage);
        EXPECT_TRUE(fake.events.empty());
    }
    // A help word is found at any place, here first, or third after "x" and "-e". No file "x" is
    // made for these runs, so a look at the input before the help word would show as an error.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"-h"}, {"--help", "x"}, {"-h", "x", "-be"}, {"x", "-e", "--help"}}) {
        FakeConsole fake;
        EXPECT_EQ(runwith(fake, args), 0);
        EXPECT_EQ(fake.text.str(), drombix::helptext());
        EXPECT_EQ(fake.err.str(), "");
        EXPECT_TRUE(fake.events.empty());
    }
    FakeConsole fake;
    EXPECT_EQ(runwith(fake, {"--version"}), 0);
    EXPECT_EQ(fake.text.str(), std::string("DROMBIX ") + DROMBIX_VERSION + "\n");
    // The usage text ends in one line end; the one added makes two empty lines.
    EXPECT_EQ(usage.substr(usage.size() - 3), "\n\n\n");
}

TEST(Driver, ChecksRunInOrder) {
    TempDir dir;
    // The file is never made. A row with both this path and a bad option word has two faults, and
    // the message shown tells which check ran first.
    const std::string missing = dir.path("MISSING.PFC");
    struct Row {
        std::vector<std::string> args;
        std::string message, err, why;
    };
    // In the second row "/?" is the last word, not the first, so it is no call for the usage and
    // becomes part of the bad option text.
    const Row rows[] = {
        {{missing, "-v"}, "ERROR: Bad Input for -eb: -v !\n\n       Must be one of -e, -b, -eb, -be.",
         "drombix: -v: holds neither b nor e\n", "the option word before the input"},
        {{missing, "x", "-v", "/?"}, "ERROR: Bad Input for -eb: x -v /? !\n\n       Must be one of -e, -b, -eb, -be.",
         "drombix: x -v /?: holds neither b nor e\n", "every word after the file, joined by one blank"},
        {{missing, "-be"},
         "ERROR: File " + missing +
             " not found!\n\n       Please insure you are in the correct directory\n       and that this file exists.",
         "drombix: " + missing + ": No such file or directory\n", "a missing input"},
        {{dir.path("")},
         "ERROR: File " + dir.path("") +
             " not found!\n\n       Please insure you are in the correct directory\n       and that this file exists.",
         "drombix: " + dir.path("") + ": Is a directory\n", "a directory is no cabinet file"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        FakeConsole fake;
        EXPECT_EQ(runwith(fake, r.args), 1);
        EXPECT_EQ(fake.text.str(), r.message);
        EXPECT_EQ(fake.err.str(), r.err);
        // No event means the run stopped before clearing the screen and before asking for a key.
        EXPECT_TRUE(fake.events.empty());
        // On a terminal the message ends with a line end, and only then.
        FakeConsole term;
        term.terminal = true;
        EXPECT_EQ(runwith(term, r.args), 1);
        EXPECT_EQ(term.text.str(), r.message + "\n");
        EXPECT_EQ(term.err.str(), r.err);
    }
    // Looked at after all rows, both without and with a terminal: no failed check may leave an
    // output file behind.
    EXPECT_TRUE(fs::is_empty(dir.path("")));
}

TEST(Driver, ClearsThenShowsTitleThenReadsOneKey) {
    TempDir dir;
    // Without an option word the run writes just the cleaned text file. Its line feed grows into a
    // carriage return and line feed, so "text\n" is read back as "text\r\n".
    const std::string in = dir.file("MAIL.PFC", "text\n");
    FakeConsole fake;
    EXPECT_EQ(runwith(fake, {in}), 0);
    const std::string title = drombix::titletext() + "\n";
    // The key event's length equals that of the title, so the whole title and nothing else is on
    // the screen when the run waits for a key. The line naming the input comes after it.
    EXPECT_EQ(fake.events, (std::vector<std::string>{"clear@0", "key@" + std::to_string(title.size())}));
    EXPECT_EQ(fake.text.str(), title + "\nCLEANING PFC FILE: " + in + "\nPFC CLEANED!\n\n");
    // The run has closed the cleaned text file by the time it returns.
    EXPECT_EQ(slurp(dir.path("MAIL.ASC")), "text\r\n");
}

TEST(Driver, KeysAtThePrompt) {
    struct Row {
        int key;
        bool quits;
        std::string why;
    };
    // 'q' is 113, so 'q' + 256 is 369, whose low byte is again 113. Code that cut the key to a
    // char would take it for q and quit; the whole int has to be compared.
    const Row rows[] = {
        {'q', true, "q"}, {'Q', true, "Q"}, {0, false, "a key without a character code"},
        {3, false, "the interrupt key"}, {'x', false, "any other key"}, {'q' + 256, false, "only the code q"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        TempDir dir;
        const std::string in = dir.file("MAIL.PFC", "text\n");
        // An earlier output is put there first, so that a run that quits can be told from one that
        // wrote the file anew.
        dir.file("MAIL.ASC", "earlier\r\n");
        FakeConsole fake;
        fake.key = [&r] { return r.key; };
        // Quitting at the prompt is no failure: the status is 0 for every row.
        EXPECT_EQ(runwith(fake, {in, "-e"}), 0);
        // Q leaves an earlier cleaned text file as it was.
        EXPECT_EQ(slurp(dir.path("MAIL.ASC")), r.quits ? "earlier\r\n" : "text\r\n");
        EXPECT_EQ(fs::exists(dir.path("MAIL.eml")), !r.quits);
        // After quitting there are two files, the input and the earlier MAIL.ASC; a full run adds
        // MAIL.eml and makes three. Counting the entries also catches any other file left in the
        // folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("")), fs::directory_iterator{}), r.quits ? 2 : 3);
        EXPECT_EQ(fake.text.str().find("CLEANING") == std::string::npos, r.quits);
    }
}

TEST(Driver, FailuresBecomeMessageAndStatus) {
    struct Row {
        // The key callback is where the failure is put in: it is called in the middle of the run,
        // after the checks and the title, so what it throws has to pass through run() itself.
        std::function<int()> key;
        std::string tail, err, why;
    };
    // @IN@ stands for the input's path, which is not known until the temporary folder is made. The
    // rows with an IoError name the file of the error instead, and its step chooses the wording:
    // create gives "open", write gives "write", read gives "read".
    const Row rows[] = {
        {[]() -> int { throw std::bad_alloc(); },
         "ERROR: Out of memory while cleaning @IN@ !\n\n       Please free some memory and try again.",
         "drombix: @IN@: Cannot allocate memory\n", "memory running out"},
        {[]() -> int { throw drombix::IoError(drombix::IoStep::write, "X.ASC", ENOSPC); },
         "ERROR: Unable to write output File X.ASC !\n\n       Please check available disk space.",
         "drombix: X.ASC: No space left on device\n", "a failure thrown anywhere in the run"},
        {[]() -> int { throw drombix::IoError(drombix::IoStep::create, "X.eml", EACCES); },
         "ERROR: Unable to open output File X.eml !\n\n       Please check available disk space.",
         "drombix: X.eml: Permission denied\n", "an output file that cannot be created"},
        {[]() -> int { throw drombix::IoError(drombix::IoStep::create, "X.eml", EROFS); },
         "ERROR: Unable to open output File X.eml !\n\n       Please check available disk space.",
         "drombix: X.eml: Read-only file system\n", "a read-only file system"},
        {[]() -> int { throw drombix::IoError(drombix::IoStep::read, "X.ASC", EIO); },
         "ERROR: Unable to read File X.ASC !\n\n       Please check the disk.", "drombix: X.ASC: Input/output error\n",
         "a file that cannot be read"},
        {[]() -> int { throw drombix::IoError(drombix::IoStep::write, "X.bkm", 0); },
         "ERROR: Unable to write output File X.bkm !\n\n       Please check available disk space.",
         "drombix: X.bkm: cannot be written\n", "no error code: a plain reason"},
        {[]() -> int { throw std::runtime_error("boom"); },
         "ERROR: Unexpected failure (boom) while processing @IN@ !\n\n       Please report this to the DROMBIX authors.",
         "drombix: @IN@: boom\n", "any other exception still ends in the house form"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        TempDir dir;
        const std::string in = dir.file("MAIL.PFC", "text\n");
        FakeConsole fake;
        fake.key = r.key;
        // The exception must not leave run(): it comes back as status 1, with the message on the
        // console and the reason on the error stream.
        EXPECT_EQ(runwith(fake, {in}), 1);
        std::string tail = r.tail, err = r.err;
        // One replacement is enough, as no text in the table holds the mark twice.
        if (const auto at = tail.find("@IN@"); at != std::string::npos) tail.replace(at, 4, in);
        if (const auto at = err.find("@IN@"); at != std::string::npos) err.replace(at, 4, in);
        const std::string text = fake.text.str();
        // The sizes are unsigned. Were the text shorter than the tail, the subtraction below would
        // wrap round and substr would throw, so the test stops here instead.
        ASSERT_GE(text.size(), tail.size());
        // The title was printed before the key was asked for, so the message is compared with the
        // end of the text and not with all of it.
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_EQ(fake.err.str(), err);
        EXPECT_EQ(slurp(in), "text\n");
    }
}

TEST(Driver, RefusesToOverwriteTheInput) {
    TempDir dir;
    // The input already bears the name of the address file that "-be" asks for, so input and
    // output would be one file.
    const std::string in = dir.file("MAIL.eml", "joe@example.com\n");
    FakeConsole fake;
    EXPECT_EQ(runwith(fake, {in, "-be"}), 1);
    // The whole text is compared: the refusal comes before the title is shown. No cleaned text
    // file exists either, so the outputs' names are checked before the first of them is made.
    EXPECT_EQ(fake.text.str(), "ERROR: Output File " + in +
                                   " would overwrite the input file!\n\n       Please rename the input file.");
    EXPECT_EQ(fake.err.str(), "drombix: " + in + ": leads to the input file\n");
    EXPECT_EQ(slurp(in), "joe@example.com\n");
    EXPECT_FALSE(fs::exists(dir.path("MAIL.ASC")));
}

// The lists built as the cleaner writes and the lists read back from the
// cleaned text file give the same files and console text, byte for byte.
TEST(Driver, LiveAndReadBackListsAgree) {
    std::string cabinet;
    // The remainders give both new and repeated finds. 701 and 97 share no factor, so the 3000
    // addresses all differ; the links come round again after 89 * 13 = 1157 lines.
    for (int i = 0; i < 3000; ++i) {
        // The last literal is split because a hex escape takes in every hex digit that follows:
        // written as one, "\x02AOLH" would read the A as part of the number.
        cabinet += "u" + std::to_string(i % 701) + "@d" + std::to_string(i % 97) + ".com see http://h" +
                   std::to_string(i % 89) + ".org/p" + std::to_string(i % 13) + "\r\n\x01\x02" "AOLH";
    }
    for (const std::string word : {"-be", "-e", "-b", "-eb"}) {
        SCOPED_TRACE(word);
        std::vector<std::string> seen;
        // Each pass has a folder and console of its own, so the second cannot find files of the
        // first. seen[0] is the live run, seen[1] the one that reads back.
        for (const bool readback : {false, true}) {
            TempDir dir;
            const std::string in = dir.file("MAIL.PFC", cabinet);
            FakeConsole fake;
            EXPECT_EQ(runwith(fake, {in, word}, readback), 0);
            std::string all = fake.text.str();
            for (const char* ext : {".ASC", ".eml", ".bkm"}) {
                const std::string path = dir.path(std::string("MAIL") + ext);
                // A file that is absent is written down as "(none)", so one that only a single way
                // of building the lists creates shows up as a difference.
                all += std::string("\n--") + ext + "--\n" + (fs::exists(path) ? slurp(path) : "(none)");
            }
            // The folder differs between the two runs.
            for (std::size_t at; (at = all.find(dir.path(""))) != std::string::npos;) all.replace(at, dir.path("").size(), "@");
            seen.push_back(all);
        }
        const bool e = word.find('e') != std::string::npos;
        const bool b = word.find('b') != std::string::npos;
        EXPECT_EQ(seen[0].find("\tu7@d7.com") != std::string::npos, e);
        EXPECT_EQ(seen[0].find("\thttp://h7.org/p7") != std::string::npos, b);
        // Compared inside EXPECT_TRUE, so a mismatch does not print both texts, which hold
        // thousands of lines.
        EXPECT_TRUE(seen[0] == seen[1]);
    }
}

TEST(Driver, MessagesNameTheCause) {
    using drombix::IoError;
    using drombix::IoStep;
    // A name with control characters stays on one line of the error stream.
    EXPECT_EQ(drombix::reasonline("MAIL.PFC", "Is a directory"), "drombix: MAIL.PFC: Is a directory\n");
    // Once a name has a control character it is put in quotes, and then quotes and backslashes
    // within it are escaped as well. Line feed, return and tab have short forms; 0x1b is written
    // as \x1b.
    EXPECT_EQ(drombix::reasonline("a\nb\r\t\x1b\"\\.PFC", "x"), "drombix: \"a\\nb\\r\\t\\x1b\\\"\\\\.PFC\": x\n");
    // Quotes, blanks and bytes above 0x7f do not call for quoting by themselves: this name comes
    // back unchanged.
    EXPECT_EQ(drombix::quotedname("caf\xe9 \"x\".pfc"), "caf\xe9 \"x\".pfc");
    // An export's message names the cause; the cleaned text file keeps the house advice.
    TempDir dir;
    // The folder "removed" is never made, so the path's parent is really missing, as the error
    // code says.
    const std::string gone = dir.path("removed") + "/MAIL.mbox";
    // The second argument picks the advice that names the cause. Without it, as for the .ASC file
    // below, the advice stays general, but `reason` is the same in both.
    const drombix::Failure own = drombix::iofailure(IoError(IoStep::write, gone, ENOENT), true);
    EXPECT_EQ(std::string(own.what()), "Unable to write output File " + gone +
                                           " !\n\n       The output folder was removed while DROMBIX ran: please run "
                                           "it again.");
    EXPECT_EQ(own.reason, "the output folder was removed");
    const drombix::Failure house = drombix::iofailure(IoError(IoStep::create, dir.path("removed/MAIL.ASC"), ENOENT));
    EXPECT_EQ(std::string(house.what()),
              "Unable to open output File " + dir.path("removed/MAIL.ASC") + " !\n\n       Please check available disk space.");
    EXPECT_EQ(house.reason, "the output folder was removed");
    // In these rows the folder exists, so the advice follows from the error code alone.
    const struct {
        int code;
        const char* advice;
    } rows[] = {
        {EMFILE, "Too many files are open: please close some, or raise the limit (ulimit -n)."},
        {ENOSPC, "Please check available disk space."},
        {EROFS, "The output folder is on a read-only file system."},
        {EACCES, "Please check the permissions of the output folder and file."},
    };
    for (const auto& r : rows) {
        const drombix::Failure f = drombix::iofailure(IoError(IoStep::create, dir.path("MAIL.vcf"), r.code), true);
        EXPECT_EQ(std::string(f.what()), "Unable to open output File " + dir.path("MAIL.vcf") + " !\n\n       " + r.advice);
        // The advice is in the program's own words, while the reason is the system's text for the
        // code.
        EXPECT_EQ(f.reason, drombix::systemreason(r.code));
    }
    // The error code shapes the first line too: ENOTDIR gives "is not a directory".
    EXPECT_EQ(std::string(drombix::nodirectory("F", ENOTDIR).what()),
              "Output directory F is not a directory!\n\n       Please name an existing directory with --output-dir.");
    // The cause has to be recognised from the loader's text, which is built here with
    // systemreason() so that it ends in this system's own wording for EMFILE.
    EXPECT_EQ(std::string(drombix::nolibrary("libz.so.1", "libz.so.1: cannot open shared object file: " +
                                                               drombix::systemreason(EMFILE))
                              .what()),
              "Library libz.so.1 cannot be loaded: too many open files!\n\n       Please close some files, or raise "
              "the limit (ulimit -n).");
}

}  // namespace
