// A folder output is replaced whole: its files are made in a temporary
// folder that takes the name only when complete; an early end leaves the
// earlier folder as it was, and a folder that holds the cabinet file is
// never replaced.
#include "platform/outputfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fileid.h"
#include "platform/outputdir.h"
#include "platform/outputfile.h"
#include "platform/textwriter.h"
#include "testutil.h"

namespace {

using drombix::OutputDir;
using drombix::OutputFolder;
using drombix::TextWriter;
using drombix::test::slurp;
using drombix::test::TempDir;
namespace fs = std::filesystem;

// Every path below `root`, relative to it, in order.
std::vector<std::string> tree(const std::string& root) {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root)) all.push_back(fs::relative(e.path(), root).string());
    std::sort(all.begin(), all.end());
    return all;
}

// Writes a.txt and sub/b.txt into the folder's temporary folder.
void fill(OutputFolder& f, const std::string& text) {
    TextWriter a;
    ASSERT_TRUE(a.open(f.inside(), "a.txt", f.path() + "/a.txt"));
    a.write(text);
    a.close();
    OutputDir sub;
    ASSERT_EQ(sub.make(f.inside(), "sub"), 0);
    TextWriter b;
    ASSERT_TRUE(b.open(sub, "b.txt", f.path() + "/sub/b.txt"));
    b.write(text);
    b.close();
}

TEST(OutputFolder, TakesTheNameWholeOnlyWhenMovedIn) {
    TempDir dir;
    OutputDir at;
    ASSERT_EQ(at.open(dir.path("") + "/"), 0);
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier folder" : "none before");
        fs::remove_all(dir.path("out.d"));
        if (earlier) {
            fs::create_directories(dir.path("out.d/old/deep"));
            dir.file("out.d/old/deep/x.txt", "earlier");
            dir.file("out.d/a.txt", "earlier");
        }
        OutputFolder f;
        ASSERT_TRUE(f.create(at, "out.d", dir.path("out.d")));
        fill(f, "new\n");
        // Until it moves in, the name shows what it showed before.
        if (earlier) {
            EXPECT_EQ(slurp(dir.path("out.d/a.txt")), "earlier");
        }
        EXPECT_FALSE(fs::exists(dir.path("out.d/sub")));
        ASSERT_TRUE(f.movein(drombix::FileId{}));
        EXPECT_EQ(tree(dir.path("")), (std::vector<std::string>{"out.d", "out.d/a.txt", "out.d/sub", "out.d/sub/b.txt"}));
        EXPECT_EQ(slurp(dir.path("out.d/sub/b.txt")), "new\r\n");
    }
}

TEST(OutputFolder, AnEarlyEndLeavesTheEarlierFolder) {
    TempDir dir;
    OutputDir at;
    ASSERT_EQ(at.open(dir.path("") + "/"), 0);
    fs::create_directories(dir.path("out.d"));
    dir.file("out.d/a.txt", "earlier");
    const std::vector<std::string> before = tree(dir.path(""));
    {
        OutputFolder f;
        ASSERT_TRUE(f.create(at, "out.d", dir.path("out.d")));
        fill(f, "new\n");
        EXPECT_EQ(tree(dir.path("")).size(), before.size() + 4) << "the temporary folder and its three entries";
    }  // the destructor: an error
    EXPECT_EQ(tree(dir.path("")), before);
    OutputFolder q;
    ASSERT_TRUE(q.create(at, "out.d", dir.path("out.d")));
    fill(q, "new\n");
    q.discard();  // Q at the prompt
    EXPECT_EQ(tree(dir.path("")), before);
    EXPECT_EQ(slurp(dir.path("out.d/a.txt")), "earlier");
}

TEST(OutputFolder, AFolderThatHoldsTheCabinetIsNotReplaced) {
    TempDir dir;
    OutputDir at;
    ASSERT_EQ(at.open(dir.path("") + "/"), 0);
    fs::create_directories(dir.path("out.d/in"));
    const std::string cabinet = dir.file("out.d/in/MAIL.PFC", "the cabinet");
    const drombix::FileId input = drombix::idofpath(cabinet);
    EXPECT_TRUE(drombix::folderholds(at, "out.d", input));
    EXPECT_FALSE(drombix::folderholds(at, "out.d/in", drombix::idofpath(dir.file("other", "x"))));
    const std::vector<std::string> before = tree(dir.path(""));
    OutputFolder f;
    ASSERT_TRUE(f.create(at, "out.d", dir.path("out.d")));
    fill(f, "new\n");
    EXPECT_THROW((void)f.movein(input), drombix::SameFileError);
    EXPECT_EQ(tree(dir.path("")), before);
    EXPECT_EQ(slurp(cabinet), "the cabinet");
}

TEST(OutputFolder, ANameThatIsAFileIsRefused) {
    TempDir dir;
    OutputDir at;
    ASSERT_EQ(at.open(dir.path("") + "/"), 0);
    dir.file("out.d", "a file");
    OutputFolder f;
    EXPECT_FALSE(f.create(at, "out.d", dir.path("out.d")));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(tree(dir.path("")), (std::vector<std::string>{"out.d"}));
    // A file made in the name's place while the folder was written is
    // refused at the move, and nothing is left.
    fs::remove(dir.path("out.d"));
    ASSERT_TRUE(f.create(at, "out.d", dir.path("out.d")));
    fill(f, "new\n");
    dir.file("out.d", "made meanwhile");
    EXPECT_FALSE(f.movein(drombix::FileId{}));
    EXPECT_EQ(tree(dir.path("")), (std::vector<std::string>{"out.d"}));
    EXPECT_EQ(slurp(dir.path("out.d")), "made meanwhile");
}

}  // namespace
