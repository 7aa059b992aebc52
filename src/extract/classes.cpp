#include "extract/classes.h"

#include <array>
#include <cstring>

namespace drombix {

namespace {

// The accepted three-letter top-level parts, ended by a marker that is never
// itself compared: a name ending in ".end" counts as unlisted.
constexpr const char* kValid3[] = {".net", ".com", ".edu", ".gov", ".org", ".end"};

// What validemail needs to know of each character, so that one OR a
// character gathers it (the judge runs for every accepted domain).
constexpr unsigned char kDollar = 1, kDot = 2, kHyphen = 4, kLetter = 8, kDigit = 16, kOther = 32;

constexpr std::array<unsigned char, 256> makefacts() {
    std::array<unsigned char, 256> t{};
    for (std::size_t c = 0; c < 256; ++c) t[c] = kOther;  // neither digit nor hyphen
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned>(c)] = kLetter | kOther;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned>(c)] = kLetter | kOther;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<unsigned>(c)] = kDigit;
    t['$'] = kDollar | kOther;
    t['.'] = kDot | kOther;
    t['-'] = kHyphen;
    return t;
}

constexpr std::array<unsigned char, 256> kFacts = makefacts();

}  // namespace

int validdomain(char* name, std::size_t& len) {
    std::size_t i = len;
    while (i > 0 && name[i - 1] != '.') --i;
    if (i == 0) return 0;  // no '.'
    char* dot = name + i - 1;
    const std::size_t tld = len - i;
    if (tld < 2) return 0;
    if (tld == 2) return 1;
    // Three characters of a longer top-level part are kept when they are
    // one of the accepted ones, two otherwise.
    std::size_t keep = 2;
    for (const char* t : kValid3) {
        if (std::strcmp(t, ".end") == 0) break;
        if (dot[1] == t[1] && dot[2] == t[2] && dot[3] == t[3]) {
            keep = 3;
            break;
        }
    }
    dot[4] = '\0';
    if (keep == 2) dot[3] = '\0';
    len = i + keep;
    return 1;
}


int validemail(const char* name) {
    unsigned facts = 0;
    for (const char* p = name; *p != '\0'; ++p) facts |= kFacts[static_cast<unsigned char>(*p)];
    if ((facts & kDollar) != 0) return 0;
    if ((facts & kDot) != 0 && (facts & kLetter) != 0) return (facts & kDigit) != 0 ? 0 : 1;
    if ((facts & kHyphen) != 0) return (facts & kOther) != 0 ? 1 : 0;
    return 1;
}

}  // namespace drombix
