/*
 * Checks how folder titles become file names that can be used on any common system and do not
 * clash. A title in Windows-1252 or UTF-8 is turned into a UTF-8 stem, with reserved characters
 * replaced, device names altered and the length held to a limit in UTF-16 units and another in
 * bytes. A NameSpace then hands out the stems: it remembers the names taken, compares them by
 * their fold key, and adds a number when a stem or one of its suffixed names is in use. Its
 * answers therefore depend on the order of the calls.
 */
#include "cabinet/safename.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace drombix::cabinet {
namespace {

struct Case {
    std::string in;    // Windows-1252
    std::string want;  // UTF-8
    const char* why;
};

TEST(SafeName, Stems) {
    // Just the first dot of a name is replaced, and each slash: "../../etc/passwd" becomes "_."
    // then "_" then ".." then "_etc_passwd". A device name is judged by the part before the first
    // dot, and the underscore goes right after it, so "Nul.txt" becomes "Nul_.txt".
    const std::vector<Case> cases = {
        {"Incoming", "Incoming", "a plain name stays"},
        {"Caf\xe9 R\xe9union", "Caf\xc3\xa9 R\xc3\xa9union", "Windows-1252 letters become UTF-8"},
        {"Price \x80 5", "Price \xe2\x82\xac 5", "the euro sign of 0x80"},
        {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j", "every reserved character"},
        {"tab\there\x01\x1f\x7f", "tab_here___", "control characters and DEL"},
        {"x\x81y\x8d\x8f\x90\x9d", "x_y____", "the bytes the code page leaves undefined"},
        {"trailing dots...", "trailing dots", "no trailing dot"},
        {"trailing blanks   ", "trailing blanks", "no trailing blank"},
        {"  leading blanks", "leading blanks", "no leading blank"},
        {"..", "_", "the parent folder's name"},
        {".", "_", "the folder's own name"},
        {"", "_", "an empty title"},
        {"   ", "_", "only blanks"},
        {"../../etc/passwd", "_._.._etc_passwd", "a path that climbs out"},
        {"/abs/path", "_abs_path", "an absolute path"},
        {"C:\\Windows", "C__Windows", "a drive path"},
        {".hidden", "_hidden", "a leading dot would hide the name"},
        {"CON", "CON_", "a device name"},
        {"con", "con_", "in any case"},
        {"Nul.txt", "Nul_.txt", "a device name before an extension"},
        {"AUX .x", "AUX_ .x", "blanks before the dot count for nothing"},
        {"PRN", "PRN_", ""},
        {"COM1", "COM1_", ""},
        {"lpt9", "lpt9_", ""},
        {"COM0", "COM0_", ""},
        {"COM\xb9", "COM\xc2\xb9_", "the superscript digits count too"},
        {"LPT\xb2", "LPT\xc2\xb2_", ""},
        {"CONIN$", "CONIN$_", ""},
        {"conout$", "conout$_", ""},
        {"COM10", "COM10", "not a device"},
        {"CONSOLE", "CONSOLE", "not a device"},
        {"my CON", "my CON", "a device name inside another"},
        {"a.CON", "a.CON", "after the first dot it does not count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why + std::string(": ") + c.in);
        EXPECT_EQ(safestem(c.in), c.want);
    }
}

TEST(SafeName, Lengths) {
    // 300 bytes of plain letters: cut to the units.
    const std::string plain(300, 'a');
    EXPECT_EQ(safestem(plain), std::string(kNameUnits, 'a'));
    // The euro sign takes 3 bytes and 1 unit: the bytes bind first.
    std::string euros(100, '\x80');
    const std::string got = safestem(euros);
    EXPECT_LE(got.size(), kNameBytes);
    // The division drops the remainder: the result is as many whole 3-byte signs as fit, never a
    // part of one.
    EXPECT_EQ(got.size(), kNameBytes / 3 * 3);
    // A character above the BMP takes 2 units and 4 bytes, never split.
    std::string clefs;
    // Sixty of them make 120 units and 240 bytes.
    for (int i = 0; i < 60; ++i) clefs += "\xf0\x9d\x84\x9e";
    const std::string cut = safestemutf8(clefs);
    EXPECT_EQ(utf16units(cut), kNameUnits);
    EXPECT_EQ(cut.size() % 4, 0u);
    // A cut that ends at a blank drops it.
    EXPECT_EQ(safestem(std::string(99, 'a') + " b"), std::string(99, 'a'));
    // The text has 2 units and 4 bytes, so the limit of 10 units does not bind but that of 3 bytes
    // does. The second letter would need bytes 3 and 4 and is dropped whole.
    EXPECT_EQ(cututf8("\xc3\xa9\xc3\xa9", 10, 3), "\xc3\xa9");
}

TEST(SafeName, Utf8InputKeepsGoodSequencesAndReadsTheRestAs1252) {
    EXPECT_EQ(safestemutf8("Caf\xc3\xa9"), "Caf\xc3\xa9");
    EXPECT_EQ(safestemutf8("Caf\xe9"), "Caf\xc3\xa9");
    // An overlong slash and a surrogate are not UTF-8.
    EXPECT_EQ(safestemutf8("a\xc0\xaf"), "a\xc3\x80\xc2\xaf");
    // The three bytes are read one by one: 0xed is í, 0xa0 the no-break space, 0x80 the euro sign.
    EXPECT_EQ(safestemutf8("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xe2\x82\xac");
}

TEST(SafeName, FoldKeyIgnoresCaseOfTheCodePagesLetters) {
    EXPECT_EQ(foldkey("INBOX"), foldkey("inbox"));
    EXPECT_EQ(foldkey("\xc3\x89T\xc3\x89"), foldkey("\xc3\xa9t\xc3\xa9"));  // ÉTÉ, été
    EXPECT_EQ(foldkey("\xc5\xa0"), foldkey("\xc5\xa1"));                      // Š, š
    EXPECT_EQ(foldkey("\xc5\xb8"), foldkey("\xc3\xbf"));                      // Ÿ, ÿ
    // The two signs lie 0x20 apart, just as É and é do, so folding by that distance alone would
    // make them equal.
    EXPECT_NE(foldkey("\xc3\x97"), foldkey("\xc3\xb7"));                      // × is no letter
    EXPECT_NE(foldkey("a"), foldkey("b"));
}

TEST(SafeName, EqualNamesAreNumberedApart) {
    NameSpace ns;
    EXPECT_EQ(ns.take("Mail", {""}), "Mail");
    EXPECT_EQ(ns.take("MAIL", {""}), "MAIL (2)");
    EXPECT_EQ(ns.take("mail", {""}), "mail (3)");
    // "Mail (2)" is already in use as "MAIL (2)", so it gets a number of its own.
    EXPECT_EQ(ns.take("Mail (2)", {""}), "Mail (2) (2)");
}

TEST(SafeName, EveryNameOfAStemIsChecked) {
    NameSpace ns;
    // A folder "A" with its file, its subfolder folder and its index name.
    EXPECT_EQ(ns.take("A", {"", ".sbd", ".msf"}), "A");
    // A folder named "A.sbd" must not take the name of A's subfolders.
    EXPECT_EQ(ns.take("A.sbd", {"", ".sbd", ".msf"}), "A.sbd (2)");
    // "A" also took "A.msf", which equals "a.MSF" once case is folded.
    EXPECT_EQ(ns.take("a.MSF", {"", ".sbd", ".msf"}), "a.MSF (2)");
    ns.reserve("(unfiled)");
    EXPECT_EQ(ns.take("(Unfiled)", {"", ".sbd"}), "(Unfiled) (2)");
}

TEST(SafeName, NumberedNamesStayWithinTheLimits) {
    NameSpace ns;
    const std::string stem = safestem(std::string(300, 'x'));
    std::set<std::string> seen;
    // Twelve names run from the bare stem to "(12)", so the number grows to two digits. The stem
    // fills the limit from the start and has to be shortened to make room for both number and
    // suffix.
    for (int i = 0; i < 12; ++i) {
        const std::string got = ns.take(stem, {"", ".sbd"});
        EXPECT_LE(utf16units(got + ".sbd"), kNameUnits);
        EXPECT_LE((got + ".sbd").size(), kNameBytes);
        // insert() reports false for a key already there, so names that differ in case alone would
        // fail too.
        EXPECT_TRUE(seen.insert(foldkey(got)).second) << got;
    }
}

}  // namespace
}  // namespace drombix::cabinet
