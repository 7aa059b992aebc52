// DOS path split and merge: the parts of a typed path, and the output file
// names built from them.
#include "platform/dospath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using drombix::fnmerge;
using drombix::fnsplit;

TEST(Dospath, OutputNameOfTypedPath) {
    struct Row {
        std::string input, expected, why;
    };
    const std::string longdir = "deep/" + std::string(70, 'd') + "\\" + std::string(30, 'e') + "/";
    const Row rows[] = {
        {"MAIL.PFC", "MAIL.ASC", "plain name"},
        {"D:\\DATA\\MAIL.PFC", "D:\\DATA\\MAIL.ASC", "drive and directory kept"},
        {"D:MAIL.PFC", "D:MAIL.ASC", "drive without directory"},
        {"..\\MAIL", "..\\MAIL.ASC", "no extension: one is appended"},
        {"OLD.MAIL.PFC", "OLD.MAIL.ASC", "the last dot begins the extension"},
        {"data/mail.pfc", "data/mail.ASC", "slash separates; letter case kept"},
        {"CABINETFILE.PFC", "CABINETF.ASC", "name cut to 8"},
        {"   MAIL.PFC", "MAIL.ASC", "leading blanks skipped"},
        {"a.b\\c.d/MAIL", "a.b\\c.d/MAIL.ASC", "dots in the directory begin no extension"},
        {"x/y:z.PFC", "x/y:z.ASC", "a colon past the second character is ordinary"},
        {"MAIL.LONGEXT", "MAIL.ASC", "long extension replaced"},
        {longdir + "CABINETFILE.PFC", longdir + "CABINETF.ASC", "a long directory is held whole"},
        {"dir/", "dir/.ASC", "no last component"},
        {"", ".ASC", "empty path"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const auto p = fnsplit(r.input);
        EXPECT_EQ(fnmerge(p.drive, p.dir, p.file, ".ASC"), r.expected);
    }
}

TEST(Dospath, SplitParts) {
    struct Row {
        std::string input, drive, dir, file, ext, why;
    };
    const Row rows[] = {
        {"C:\\A\\B.TXT", "C:", "\\A\\", "B", ".TXT", "all four parts"},
        {"C:", "C:", "", "", "", "drive alone"},
        {"CC:X", "", "", "CC:X", "", "colon in third place: no drive"},
        {"  C:/x/", "C:", "/x/", "", "", "blanks, then drive, directory with no name"},
        {"a\\b/c", "", "a\\b/", "c", "", "both separators; the last one ends the directory"},
        {"name.", "", "", "name", ".", "a lone dot is the extension"},
        {".profile", "", "", "", ".pro", "leading dot: empty name, extension cut to 4"},
        {"ABCDEFGHIJ.K", "", "", "ABCDEFGH", ".K", "name cut to its first 8"},
        {"x.y.z", "", "", "x.y", ".z", "the last dot decides"},
        {"   ", "", "", "", "", "blanks only"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const auto p = fnsplit(r.input);
        EXPECT_EQ(p.drive, r.drive);
        EXPECT_EQ(p.dir, r.dir);
        EXPECT_EQ(p.file, r.file);
        EXPECT_EQ(p.ext, r.ext);
    }
}

TEST(Dospath, MergeParts) {
    struct Row {
        std::string drive, dir, name, ext, expected, why;
    };
    const Row rows[] = {
        {"", "", "MAIL", ".eml", "MAIL.eml", "name and extension only"},
        {"D:", "", "MAIL", ".bkm", "D:MAIL.bkm", "drive letter and colon"},
        {"D:", "\\DATA", "MAIL", ".ASC", "D:\\DATA\\MAIL.ASC", "a separator is added after the directory"},
        {"", "data/", "m", ".ASC", "data/m.ASC", "a directory ending in '/' gets none"},
        {"", "data\\", "m", ".ASC", "data\\m.ASC", "nor one ending in '\\'"},
        {"", "", "", ".ASC", ".ASC", "empty name"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(fnmerge(r.drive, r.dir, r.name, r.ext), r.expected);
    }
}

}  // namespace
