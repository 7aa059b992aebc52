#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extract/classes.h"

namespace drombix {
namespace {

// The page class as the scanners read it: a bit of the class table.
int ispage(int c) {
    return c >= 0 && c < 256 && (classtable::kTable[static_cast<unsigned>(c)] & classtable::kPage) != 0 ? 1 : 0;
}

TEST(Classes, EveryByteValue) {
    const std::string domainextra = ".-_$";
    const std::string pageextra = "?:/&=";
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        // Explicit ranges keep the expected answer free of the locale, which functions such as
        // std::isalpha consult.
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        const bool dom = alnum || (c != 0 && domainextra.find(static_cast<char>(c)) != std::string::npos);
        // The page class is built on top of the domain class, so a byte accepted by isdomain must
        // be accepted by ispage too.
        const bool page = dom || (c != 0 && pageextra.find(static_cast<char>(c)) != std::string::npos);
        // The comparison is with exactly 1, so a class function that returned some other non-zero
        // value would fail here.
        EXPECT_EQ(isdomain(c), dom ? 1 : 0);
        EXPECT_EQ(ispage(c), page ? 1 : 0);
    }
}

TEST(Classes, TableRows) {
    struct Row {
        const char* chars;
        int dom;
        int page;
        const char* why;
    };
    const Row rows[] = {
        {"aZ7", 1, 1, "letters and digits"},
        {".-_$", 1, 1, "the four extra domain characters"},
        {"?:/&=", 0, 1, "page class only"},
        {"@", 0, 0, "the at sign"},
        {"~%+#,;()", 0, 0, "common in addresses, in no class"},
        {" \t\n\b", 0, 0, "blanks and controls"},
        {"\x80\xff\xc0", 0, 0, "high bytes"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        for (const char* p = r.chars; *p != '\0'; ++p) {
            // Where char is signed, "\xff" would otherwise arrive as -1, the end-of-file value,
            // and "\x80" as -128 instead of 128.
            const int c = static_cast<unsigned char>(*p);
            EXPECT_EQ(isdomain(c), r.dom) << c;
            EXPECT_EQ(ispage(c), r.page) << c;
        }
    }
    // Zero ends the strings in the table, so the loop above cannot reach it and it is checked by
    // itself.
    EXPECT_EQ(isdomain(0), 0);
    EXPECT_EQ(ispage(0), 0);
    EXPECT_EQ(isdomain(-1), 0);  // the end-of-file value
}

TEST(Classes, ValidDomain) {
    struct Row {
        const char* input;
        int result;
        const char* after;
        const char* why;
    };
    const Row rows[] = {
        {"example", 0, "example", "no dot"},
        {"", 0, "", "empty name"},
        {"example.", 0, "example.", "empty top-level part"},
        {"example.com.", 0, "example.com.", "trailing dot of a sentence"},
        {"example.c", 0, "example.c", "one-character top-level part"},
        {"example.co", 1, "example.co", "two characters: accepted unchanged"},
        {"example.co.uk", 1, "example.co.uk", "only the last label counts"},
        {"example.12", 1, "example.12", "digits pass like letters"},
        {"example.a$", 1, "example.a$", "so does the dollar sign"},
        {"example.com", 1, "example.com", "listed"},
        {"example.edu", 1, "example.edu", "listed"},
        {".com", 1, ".com", "nothing before the dot"},
        {"example.xyz", 1, "example.xy", "unlisted: cut to two"},
        {"example.end", 1, "example.en", "the end marker is never matched"},
        {"example.Com", 1, "example.Co", "case-sensitive"},
        {"example.c0m", 1, "example.c0", "a digit in it"},
        {"example.comp", 1, "example.com", "cut to three, then listed"},
        {"example.comedy", 1, "example.com", "cut to three, then listed"},
        {"example.info", 1, "example.in", "cut to three, then to two"},
        {"example.ab_", 1, "example.ab", "unlisted three"},
        {"a.b.cdef", 1, "a.b.cd", "cut to three, then to two"},
        {"example.net", 1, "example.net", "listed"},
        {"example.gov", 1, "example.gov", "listed"},
        {"example.org", 1, "example.org", "listed"},
        {"example.orgy", 1, "example.org", "cut to a listed part"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        char buf[128] = {};
        std::strcpy(buf, r.input);
        std::size_t buflen = std::strlen(buf);
        EXPECT_EQ(validdomain(buf, buflen), r.result) << r.input;
        EXPECT_STREQ(buf, r.after) << r.input;
        // Given the length, the judge gives the length of what it leaves.
        char lbuf[128] = {};
        std::strcpy(lbuf, r.input);
        std::size_t len = std::strlen(r.input);
        EXPECT_EQ(validdomain(lbuf, len), r.result) << r.input;
        EXPECT_STREQ(lbuf, r.after) << r.input;
        EXPECT_EQ(len, r.result == 1 ? std::strlen(r.after) : std::strlen(r.input)) << r.input;
    }
}

TEST(Classes, ValidEmail) {
    struct Row {
        const char* input;
        int result;
        const char* why;
    };
    // Rows that satisfy two rules pin the order. "a.b-1" is refused by the digit under rule 2,
    // although rule 3 alone would accept it for its letters.
    const Row rows[] = {
        {"joe", 1, "rule 4"},
        {"", 1, "rule 4: the empty name"},
        {"joe$", 0, "rule 1"},
        {"j.smith", 1, "rule 2: dot and letters, no digit"},
        {"JOE.SMITH", 1, "rule 2: capitals are letters"},
        {"j.smith2", 0, "rule 2: a digit"},
        {"2.joe", 0, "rule 2: a digit"},
        {"joe.", 1, "rule 2"},
        {".", 1, "rule 4: a dot without letters"},
        {"1.2", 1, "rule 4"},
        {"1.2-3", 1, "rule 3: the dot is neither digit nor hyphen"},
        {"123", 1, "rule 4"},
        {"joe_2", 1, "rule 4"},
        {"joe-2", 1, "rule 3"},
        {"12-34", 0, "rule 3: only digits and hyphens"},
        {"-", 0, "rule 3"},
        {"a.b-1", 0, "rule 2 decides before rule 3"},
        {"$", 0, "rule 1 before everything"},
        {"a.$", 0, "rule 1 before rule 2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(validemail(r.input), r.result) << r.input;
    }
}

// The four rules of the judge spelled out one by one, against the judge on
// every short name over the characters the rules look at.
int validemailrules(const std::string& s) {
    const auto has = [&](auto pred) {
        for (char c : s) {
            if (pred(c)) return true;
        }
        return false;
    };
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (has([](char c) { return c == '$'; })) return 0;
    // A dot without a letter falls through to the hyphen rule, which is how "1.2-3" gets accepted.
    if (has([](char c) { return c == '.'; }) && has(letter)) return has(digit) ? 0 : 1;
    if (has([](char c) { return c == '-'; })) return has([&](char c) { return !digit(c) && c != '-'; }) ? 1 : 0;
    return 1;
}

TEST(Classes, ValidEmailEveryShortName) {
    const std::string alphabet = "aZ0.-$_";
    for (std::size_t len = 0; len <= 4; ++len) {
        // There are 7 to the power len names of each length, so 1 + 7 + 49 + 343 + 2401 = 2801
        // names in total.
        std::size_t total = 1;
        for (std::size_t i = 0; i < len; ++i) total *= alphabet.size();
        for (std::size_t k = 0; k < total; ++k) {
            std::string s;
            // Reads k as a base-7 number, lowest digit first. With len 2, k = 9 gives digits 2 and
            // 1, hence "0Z".
            for (std::size_t i = 0, v = k; i < len; ++i, v /= alphabet.size()) s += alphabet[v % alphabet.size()];
            ASSERT_EQ(validemail(s.c_str()), validemailrules(s)) << s;
        }
    }
}

}  // namespace
}  // namespace drombix
