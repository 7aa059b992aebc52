/*
 * Makes file and folder names that hold on several systems and keeps them distinct within a
 * folder. Text is decoded into code points, cleaned and cut by stemof, and encoded again, so a cut
 * cannot split a UTF-8 sequence. NameSpace::take then fits such a stem with its suffixes into the
 * name limits and adds a number while any resulting name is taken. It does not clean the stem, so
 * text from outside should pass through safestem or safestemutf8 first. Names are remembered only
 * by their foldkey, while the stem returned keeps its letter case.
 */
#include "cabinet/safename.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cabinet/text.h"

namespace drombix::cabinet {

namespace {

using Points = std::vector<char32_t>;

// Code points of UTF-8 text; a byte that does not begin a well-formed
// sequence is read as Windows-1252.
Points decode(std::string_view s) {
    Points out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            len = 1;
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07u;
        }
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Overlong forms, surrogates and points past U+10FFFF are no UTF-8.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            // The recursion handles a single converted byte and relies on utf8from1252 returning
            // well-formed UTF-8, which the inner call reads without coming back here.
            const std::string one = utf8from1252(s.substr(i, 1));
            const Points p = decode(one);
            out.insert(out.end(), p.begin(), p.end());
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Must agree with the ranges in encode, since cut counts with it the bytes that encode later
// writes.
std::size_t utf8len(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }
// Points from U+10000 up take a surrogate pair in UTF-16.
std::size_t units(char32_t cp) { return cp < 0x10000 ? 1 : 2; }

bool forbidden(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    switch (cp) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return true;
        default: return false;
    }
}

char32_t upper(char32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 0x20;
    return cp;
}

// Whether `word` (the part of a name before its first dot, trailing blanks
// cut) is a name Windows keeps for a device.
bool devicename(const Points& word) {
    static const char* const kPlain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kPlain) {
        const std::string_view dv(d);
        if (word.size() != dv.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < dv.size(); ++i) same = upper(word[i]) == static_cast<char32_t>(dv[i]);
        if (same) return true;
    }
    if (word.size() != 4) return false;
    const char32_t a = upper(word[0]), b = upper(word[1]), c = upper(word[2]), n = word[3];
    const bool com = a == 'C' && b == 'O' && c == 'M';
    const bool lpt = a == 'L' && b == 'P' && c == 'T';
    // The last three are the superscript digits one, two and three, which Windows accepts in COM
    // and LPT names as well.
    const bool digit = (n >= '0' && n <= '9') || n == 0xB9 || n == 0xB2 || n == 0xB3;
    return (com || lpt) && digit;
}

void trimend(Points& p) {
    while (!p.empty() && (p.back() == ' ' || p.back() == '.')) p.pop_back();
}

void cut(Points& p, std::size_t maxunits, std::size_t maxbytes) {
    std::size_t u = 0, b = 0, keep = 0;
    for (; keep < p.size(); ++keep) {
        // Both limits hold at once. With 240 bytes and 100 units, plain ASCII stops at 100
        // characters by units, while a text of euro signs, three bytes each, stops at 80 by bytes.
        if (u + units(p[keep]) > maxunits || b + utf8len(p[keep]) > maxbytes) break;
        u += units(p[keep]);
        b += utf8len(p[keep]);
    }
    p.resize(keep);
}

std::string stemof(Points p, std::size_t maxunits, std::size_t maxbytes) {
    // Done before trimming, so a tab at the start becomes '_' and stays, while a blank there is
    // dropped.
    for (char32_t& cp : p) {
        if (forbidden(cp)) cp = '_';
    }
    std::size_t lead = 0;
    while (lead < p.size() && p[lead] == ' ') ++lead;
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(lead));
    trimend(p);
    // A leading dot hides the name on macOS and Linux.
    if (!p.empty() && p[0] == '.') p[0] = '_';
    // Windows opens the device for its name before any extension, with
    // blanks before the dot.
    std::size_t word = static_cast<std::size_t>(std::find(p.begin(), p.end(), U'.') - p.begin());
    std::size_t end = word;
    while (end > 0 && p[end - 1] == ' ') --end;
    if (devicename(Points(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(end)))) {
        // The mark goes directly behind the device word, before blanks and extension: "nul.txt"
        // becomes "nul_.txt" and "con .txt" becomes "con_ .txt". It is added before the cut so
        // that it counts towards the limits.
        p.insert(p.begin() + static_cast<std::ptrdiff_t>(end), U'_');
    }
    cut(p, maxunits, maxbytes);
    // The cut can leave a blank or dot at the new end, so the end is trimmed a second time.
    trimend(p);
    // Reached for empty input, for names of blanks and dots alone, and for limits too small for
    // one character.
    if (p.empty()) p.push_back('_');
    std::string out;
    for (const char32_t cp : p) encode(cp, out);
    return out;
}

// The lower case of the cased letters Windows-1252 has.
char32_t fold(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    // 0xD7 is the multiplication sign; adding 0x20 would make it equal to the division sign at
    // 0xF7.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    switch (cp) {
        case 0x160: return 0x161;
        case 0x152: return 0x153;
        case 0x17D: return 0x17E;
        // The capital of 0xFF lies outside the Latin-1 range, so the rule of adding 0x20 does not
        // reach it.
        case 0x178: return 0xFF;
        default: return cp;
    }
}

}  // namespace

std::string safestem(std::string_view cp1252, std::size_t maxunits, std::size_t maxbytes) {
    return stemof(decode(utf8from1252(cp1252)), maxunits, maxbytes);
}

std::string safestemutf8(std::string_view utf8, std::size_t maxunits, std::size_t maxbytes) {
    return stemof(decode(utf8), maxunits, maxbytes);
}

std::string cututf8(std::string_view s, std::size_t maxunits, std::size_t maxbytes) {
    Points p = decode(s);
    cut(p, maxunits, maxbytes);
    std::string out;
    for (const char32_t cp : p) encode(cp, out);
    return out;
}

std::size_t utf16units(std::string_view utf8) {
    std::size_t n = 0;
    for (const char32_t cp : decode(utf8)) n += units(cp);
    return n;
}

std::string foldkey(std::string_view utf8) {
    std::string out;
    for (const char32_t cp : decode(utf8)) encode(fold(cp), out);
    return out;
}

std::string NameSpace::take(const std::string& stem, std::initializer_list<std::string_view> suffixes) {
    std::size_t longest = 0;
    std::size_t longestunits = 0;
    for (const std::string_view s : suffixes) {
        longest = std::max(longest, s.size());
        longestunits = std::max(longestunits, utf16units(s));
    }
    // A stem counts as free only if it is free with every suffix, so files that belong together
    // get the same stem and number.
    const auto freeall = [&](const std::string& candidate) {
        for (const std::string_view s : suffixes) {
            if (taken_.count(foldkey(candidate + std::string(s))) != 0) return false;
        }
        return true;
    };
    for (unsigned n = 1;; ++n) {
        const std::string tag = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
        // The tag is ASCII, so its size counts for bytes and units alike. With ".eml" as longest
        // suffix, " (2)" leaves 232 bytes and 92 units for the stem. The subtraction is unsigned,
        // so suffixes and tag together must stay below both limits.
        const std::size_t roombytes = kNameBytes - longest - tag.size();
        const std::size_t roomunits = kNameUnits - longestunits - tag.size();
        std::string base = cututf8(stem, roomunits, roombytes);
        // A cut that leaves a blank or dot at the end of the name is cut back further.
        while (tag.empty() && !base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
        if (base.empty()) base = "_";
        const std::string candidate = base + tag;
        // The next round cuts the original stem anew, so a longer number takes its room from the
        // stem, and two long stems that are cut to the same text still end up apart.
        if (!freeall(candidate)) continue;
        // Nothing is recorded until all suffixes have passed, so a rejected candidate leaves no
        // names behind.
        for (const std::string_view s : suffixes) taken_.insert(foldkey(candidate + std::string(s)));
        return candidate;
    }
}

}  // namespace drombix::cabinet
