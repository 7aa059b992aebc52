#include "extract/classes.h"

#include <cstring>

namespace drombix {

namespace {

// The accepted three-letter top-level parts, ended by a marker that is never
// itself compared: a name ending in ".end" counts as unlisted.
constexpr const char* kValid3[] = {".net", ".com", ".edu", ".gov", ".org", ".end"};

bool isletter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isdigit09(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int validdomain(char* name) {
    char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return 0;
    const std::size_t len = std::strlen(dot + 1);
    if (len < 2) return 0;
    if (len == 2) return 1;
    dot[4] = '\0';  // keep three characters of a longer top-level part
    for (const char* tld : kValid3) {
        if (std::strcmp(tld, ".end") == 0) break;
        if (std::strcmp(dot, tld) == 0) return 1;
    }
    dot[3] = '\0';
    return 1;
}

int validemail(const char* name) {
    bool dollar = false, dot = false, letter = false, digit = false, hyphen = false, other = false;
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = *p;
        dollar |= c == '$';
        dot |= c == '.';
        hyphen |= c == '-';
        letter |= isletter(c);
        const bool d = isdigit09(c);
        digit |= d;
        other |= !d && c != '-';
    }
    if (dollar) return 0;
    if (dot && letter) return digit ? 0 : 1;
    if (hyphen) return other ? 1 : 0;
    return 1;
}

}  // namespace drombix
