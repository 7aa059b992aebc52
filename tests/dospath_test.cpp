// DOS path split and merge: the parts of a typed path, and the output file
// names built from them.
#include "platform/dospath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using drombix::cutname;
using drombix::fnmerge;
using drombix::fnsplit;

// Each path is split and merged again with ".ASC" in place of its own extension:
// "D:\DATA\MAIL.PFC" gives "D:", "\DATA\", "MAIL" and ".PFC", and only the first three go on to
// the merge.
TEST(Dospath, OutputNameOfTypedPath) {
    struct Row {
        std::string input, expected, why;
    };
    // 5 + 70 + 1 + 30 + 1 = 107 characters, with both separators in it. The limit on the name must
    // not reach the directory.
    const std::string longdir = "deep/" + std::string(70, 'd') + "\\" + std::string(30, 'e') + "/";
    // Only a dot behind the last separator begins an extension, so "a.b\c.d/MAIL" has none. In
    // "x/y:z.PFC" the colon stands fourth: there is no drive, and the name is "y:z".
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
        // The directory from the split is empty or already ends in its separator, so the merge has
        // none to add here.
        EXPECT_EQ(fnmerge(p.drive, p.dir, p.file, ".ASC"), r.expected);
    }
}

// Each part keeps its own mark: the drive its colon, the directory its last separator, the
// extension its dot. Joined again they give the path back, save for leading blanks and what the
// cuts took.
TEST(Dospath, SplitParts) {
    struct Row {
        std::string input, drive, dir, file, ext, why;
    };
    // Blanks go before places are counted, so the colon of "  C:/x/" is second and makes a drive.
    // The extension's limit of 4 includes the dot: ".profile" gives ".pro".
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

// The merge puts in at most one character, a backslash after a directory that is not empty and has
// no separator at its end. An empty directory gets none, since "D:\MAIL" names another place than
// "D:MAIL".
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

// The limit counts characters when the third argument is false and UTF-16 units when it is true. A
// name that is not UTF-8 throughout is cut by bytes either way.
TEST(Dospath, NameCutToEightCharacters) {
    struct Row {
        std::string name, cut, cut16, why;
    };
    const std::string e = "\xC3\xA9";            // U+00E9, two bytes
    const std::string euro = "\xE2\x82\xAC";    // U+20AC, three bytes
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, four bytes, two UTF-16 units
    // "abcdefg" and U+1F600 make 8 characters but 7 + 2 = 9 units, so the second cut ends after
    // the 'g'. Some literals are broken in two because a hex escape would take a following 'c' as
    // one more digit.
    const Row rows[] = {
        {"CABINETFILE", "CABINETF", "CABINETF", "ASCII: the first 8 bytes"},
        {"MAIL", "MAIL", "MAIL", "short names stay"},
        {"abcdefg" + e, "abcdefg" + e, "abcdefg" + e, "the 8th character is not split"},
        {"abcdefg" + e + "h", "abcdefg" + e, "abcdefg" + e, "nor cut off when it is the 8th"},
        {e + e + e + e + e + e + e + e + e, e + e + e + e + e + e + e + e, e + e + e + e + e + e + e + e,
         "eight two-byte characters"},
        {euro + "1234567890", euro + "1234567", euro + "1234567", "a three-byte character counts once"},
        {face + face + face + face + face, face + face + face + face + face, face + face + face + face,
         "beyond U+FFFF: one character, two UTF-16 units"},
        {"abcdefg" + face, "abcdefg" + face, "abcdefg", "a pair of units that does not fit is left out whole"},
        {"abcdefg\xE9xyz", "abcdefg\xE9", "abcdefg\xE9", "not UTF-8 (Latin-1): 8 bytes"},
        {"abcdefg\xC3", "abcdefg\xC3", "abcdefg\xC3", "a character cut short is no UTF-8"},
        {"ab\xC0\x80" "cdefghij", "ab\xC0\x80" "cdef", "ab\xC0\x80" "cdef", "an overlong form is no UTF-8"},
        {"ab\xED\xA0\x80" "cdefghij", "ab\xED\xA0\x80" "cde", "ab\xED\xA0\x80" "cde", "a surrogate is no UTF-8"},
        {"ab\xF4\x90\x80\x80" "cdefghij", "ab\xF4\x90\x80\x80" "cd", "ab\xF4\x90\x80\x80" "cd",
         "past U+10FFFF is no UTF-8"},
        {"", "", "", "empty"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(cutname(r.name, 8, false), r.cut);
        EXPECT_EQ(cutname(r.name, 8, true), r.cut16);
    }
    // The split cuts the name the same way.
    EXPECT_EQ(fnsplit("dir/abcdefg" + e + "h.pfc").file, "abcdefg" + e);
}

}  // namespace
