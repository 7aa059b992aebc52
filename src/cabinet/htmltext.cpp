/*
 * Turns the text of a message into what a page or the search index can hold: clean UTF-8, escaped
 * text, plain bodies with links, a reduced form of HTML bodies, and bare words. Text of unknown
 * encoding goes through displaytext() first, and the functions for bodies work on its result. HTML
 * bodies go through Rewriter, a single pass that writes again just the tags and attributes found
 * in the tables here and keeps a stack of open elements, so that its output nests properly
 * whatever the input does. Character references are read once into code points, and what is then
 * written to a page is escaped anew.
 */
#include "cabinet/htmltext.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cabinet/rfc2047.h"
#include "cabinet/text.h"

namespace drombix::cabinet {

namespace {

// Stands in for a code point that a page may not hold: control characters, noncharacters, and
// numeric references to zero, to surrogates or past U+10FFFF.
constexpr char32_t kReplacement = 0xFFFD;

// Encodes without checking, so the caller must already have ruled out surrogates and values above
// U+10FFFF. For example U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C
// give E2 82 AC.
void pututf8(std::string& out, char32_t cp) {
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

// The code point at `i` of valid UTF-8, and its length; 0 for a byte that
// begins no valid sequence.
std::size_t decodeat(std::string_view s, std::size_t i, char32_t& cp) {
    // Bytes are read as unsigned because char may be signed, and a negative value would miss the
    // range tests below. `i` must lie inside `s`. `cp` may hold a partial value when 0 is
    // returned, so callers must look at the length first.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and bytes above 0xF4 only code
    // points past U+10FFFF, so neither is taken as a lead byte. `min` is the smallest value that
    // needs this length.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused here, before its missing bytes would be
    // read.
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses what has the right shape but the wrong value. E0 80 AF decodes to 0x2F, below the
    // 0x800 that three bytes must reach, and ED A0 80 decodes to the surrogate U+D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Strict over the whole text: one bad sequence makes it false. displaytext() uses this to choose
// the encoding, and empty or pure ASCII text counts as valid.
bool validutf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = decodeat(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The mask drops the lowest bit and all above the low sixteen, so the last two code points of each
// plane match: 0x1FFFF & 0xFFFE is 0xFFFE, as it is for 0xFFFE itself.
bool noncharacter(char32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

// Appends a code point of the text as a page may hold it.
void putclean(std::string& out, char32_t cp) {
    if (cp == '\t' || cp == '\n' || (cp >= 0x20 && cp < 0x7F)) {
        out += static_cast<char>(cp);
    } else if (cp == 0x7F) {
        // U+007F becomes a line break and not the replacement character, unlike the other control
        // characters.
        out += '\n';
    } else if (cp < 0x20 || (cp >= 0x80 && cp < 0xA0) || noncharacter(cp)) {
        pututf8(out, kReplacement);
    } else {
        pututf8(out, cp);
    }
}

// The characters that escapeinto() writes as references, marked by byte.
struct Specials {
    // Indexed by the unsigned byte. Bytes from 0x80 up are never marked, so multi-byte UTF-8
    // sequences pass through escapeinto() untouched.
    bool is[256] = {};
    constexpr Specials() {
        for (const char c : {'&', '<', '>', '"', '\''}) is[static_cast<unsigned char>(c)] = true;
    }
};
constexpr Specials kSpecial;

// Copies the runs between special characters whole, with `from` at the first byte not yet written.
// For "a<b" the loop appends "a" and "&lt;" at index 1 and sets `from` to 2, and the append after
// the loop adds "b". Both quote characters are written as references too, so the result fits
// inside a quoted attribute value as well as between tags. Text that is already escaped must not
// be passed again, or "&lt;" would become "&amp;lt;".
void escapeinto(std::string& out, std::string_view u) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char c = u[i];
        if (!kSpecial.is[static_cast<unsigned char>(c)]) continue;
        out.append(u.data() + from, i - from);
        from = i + 1;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += "&#39;"; break;
        }
    }
    out.append(u.data() + from, u.size() - from);
}

// Folds ASCII only and does not depend on the locale, so bytes of UTF-8 sequences stay as they
// are. Tag names, attribute names and schemes are compared by way of this.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool istartswith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ieq(s.substr(0, prefix.size()), prefix);
}

std::string lowered(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lower(c);
    return r;
}

// Gives -1 for a character that is no hex digit. refat() uses it for decimal digits too, after it
// has tested their range itself.
int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ------------------------------------------------------------ links

bool linkchar(char c) {
    // Bytes from 0x80 up count as part of a link, so addresses with unescaped non-ASCII letters
    // are not cut. Spaces, control characters, quotes and angle brackets end it.
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7F && c != '<' && c != '>' && c != '"' && c != '\'' && c != '`';
}

// The length of a link at `i` of `s` (http://, https:// or www. at the
// start of a word), trailing punctuation left out; 0 for none.
std::size_t linkat(std::string_view s, std::size_t i) {
    if (i > 0 && (std::isalnum(static_cast<unsigned char>(s[i - 1])) != 0 || s[i - 1] == '/' || s[i - 1] == '.')) {
        return 0;
    }
    const std::string_view rest = s.substr(i);
    std::size_t head = 0;
    if (istartswith(rest, "http://")) head = 7;
    else if (istartswith(rest, "https://")) head = 8;
    else if (istartswith(rest, "www.")) head = 4;
    else return 0;
    // The link first runs as far as linkchar() allows, then gives back trailing punctuation, but
    // never any of its head. strchr() would also match a NUL byte, but linkchar() has already kept
    // that out of the run.
    std::size_t n = head;
    while (n < rest.size() && linkchar(rest[n])) ++n;
    while (n > head && std::strchr(".,;:!?)]}", rest[n - 1]) != nullptr) --n;
    return n > head + 1 ? n : 0;
}

// Takes both strings unescaped and escapes them itself. They differ when plainbody() puts a scheme
// before a link that was written without one.
void putlink(std::string& out, std::string_view href, std::string_view text) {
    out += "<a href=\"";
    escapeinto(out, href);
    out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
    escapeinto(out, text);
    out += "</a>";
}

// ------------------------------------------------------------ the HTML subset

struct Ref {
    // Names are matched with their case, since "Agrave" and "agrave" are different letters.
    const char* name;
    char32_t cp;
};

// The named references that mail uses; any other '&' is shown as it stands.
constexpr Ref kRefs[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
    {"iexcl", 0xA1}, {"cent", 0xA2}, {"pound", 0xA3}, {"curren", 0xA4}, {"yen", 0xA5}, {"brvbar", 0xA6},
    {"sect", 0xA7}, {"uml", 0xA8}, {"copy", 0xA9}, {"ordf", 0xAA}, {"laquo", 0xAB}, {"not", 0xAC},
    {"shy", 0xAD}, {"reg", 0xAE}, {"macr", 0xAF}, {"deg", 0xB0}, {"plusmn", 0xB1}, {"sup2", 0xB2},
    {"sup3", 0xB3}, {"acute", 0xB4}, {"micro", 0xB5}, {"para", 0xB6}, {"middot", 0xB7}, {"cedil", 0xB8},
    {"sup1", 0xB9}, {"ordm", 0xBA}, {"raquo", 0xBB}, {"frac14", 0xBC}, {"frac12", 0xBD}, {"frac34", 0xBE},
    {"iquest", 0xBF}, {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Atilde", 0xC3}, {"Auml", 0xC4},
    {"Aring", 0xC5}, {"AElig", 0xC6}, {"Ccedil", 0xC7}, {"Egrave", 0xC8}, {"Eacute", 0xC9}, {"Ecirc", 0xCA},
    {"Euml", 0xCB}, {"Igrave", 0xCC}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Iuml", 0xCF}, {"ETH", 0xD0},
    {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"times", 0xD7}, {"Oslash", 0xD8}, {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Uuml", 0xDC},
    {"Yacute", 0xDD}, {"THORN", 0xDE}, {"szlig", 0xDF}, {"agrave", 0xE0}, {"aacute", 0xE1}, {"acirc", 0xE2},
    {"atilde", 0xE3}, {"auml", 0xE4}, {"aring", 0xE5}, {"aelig", 0xE6}, {"ccedil", 0xE7}, {"egrave", 0xE8},
    {"eacute", 0xE9}, {"ecirc", 0xEA}, {"euml", 0xEB}, {"igrave", 0xEC}, {"iacute", 0xED}, {"icirc", 0xEE},
    {"iuml", 0xEF}, {"eth", 0xF0}, {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocirc", 0xF4},
    {"otilde", 0xF5}, {"ouml", 0xF6}, {"divide", 0xF7}, {"oslash", 0xF8}, {"ugrave", 0xF9}, {"uacute", 0xFA},
    {"ucirc", 0xFB}, {"uuml", 0xFC}, {"yacute", 0xFD}, {"thorn", 0xFE}, {"yuml", 0xFF}, {"OElig", 0x152},
    {"oelig", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161}, {"Yuml", 0x178}, {"fnof", 0x192}, {"circ", 0x2C6},
    {"tilde", 0x2DC}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}, {"ndash", 0x2013},
    {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bdquo", 0x201E}, {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},
    {"hellip", 0x2026}, {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},
    {"trade", 0x2122}, {"larr", 0x2190}, {"rarr", 0x2192}, {"hearts", 0x2665},
};

// Code points of the bytes 0x80 to 0x9F in Windows-1252, which numeric
// references in that range mean.
char32_t c1to1252(char32_t cp) {
    // Goes through the same converter that displaytext() uses for raw bytes, so a byte and a
    // numeric reference to it agree: "&#150;" is read as byte 0x96, the en dash U+2013.
    const std::string u = utf8from1252(std::string(1, static_cast<char>(cp)));
    char32_t r = 0;
    return decodeat(u, 0, r) != 0 ? r : kReplacement;
}

// A character reference at `s[i]` == '&': its code point and length; 0
// when it is none this knows, and the '&' stands for itself.
std::size_t refat(std::string_view s, std::size_t i, char32_t& cp) {
    std::size_t k = i + 1;
    if (k < s.size() && s[k] == '#') {
        ++k;
        const bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
        if (hex) ++k;
        const std::size_t b = k;
        std::uint32_t v = 0;
        // Eight digits at most keep `v` from overflowing: eight hex digits fill 32 bits exactly,
        // and eight decimal ones reach 99,999,999.
        while (k < s.size() && k - b < 8 && (hex ? hexval(s[k]) >= 0 : (s[k] >= '0' && s[k] <= '9'))) {
            v = v * (hex ? 16u : 10u) + static_cast<std::uint32_t>(hexval(s[k]));
            ++k;
        }
        // "&#" or "&#x" with no digit after it is no reference. The closing ';' is optional, and
        // is passed over when present.
        if (k == b) return 0;
        if (k < s.size() && s[k] == ';') ++k;
        cp = v;
        // Surrogates and values past U+10FFFF are replaced here, because pututf8() would encode
        // them without a check.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        else if (cp >= 0x80 && cp < 0xA0) cp = c1to1252(cp);
        return k - i;
    }
    // The whole run of letters and digits, up to ten, has to be a known name. "&lt b" and "&lt;b"
    // are both read as '<', while in "&ltb" the name is "ltb" and the '&' stands for itself.
    const std::size_t b = k;
    while (k < s.size() && k - b < 10 && std::isalnum(static_cast<unsigned char>(s[k])) != 0) ++k;
    const std::string_view name = s.substr(b, k - b);
    for (const Ref& r : kRefs) {
        if (name == r.name) {
            cp = r.cp;
            if (k < s.size() && s[k] == ';') ++k;
            return k - i;
        }
    }
    return 0;
}

// Text with its references read: as UTF-8 without references.
std::string unref(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = 0;
        std::size_t n = 0;
        // Each reference is read once and its result is not looked at again, so "&amp;lt;" gives
        // the text "&lt;" and not '<'. The step of n - 1 leaves the last byte of the reference to
        // the loop's own increment.
        if (s[i] == '&' && (n = refat(s, i, cp)) != 0) {
            putclean(out, cp);
            i += n - 1;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Bits that are combined in kElements. Rewriter tests them to decide what a new tag closes and how
// far down the stack a search may go.
enum Kind : unsigned {
    kInline = 1,       // kept, phrasing
    kBlock = 2,        // kept, closes an open p
    kVoid = 4,         // no end tag
    kTablePart = 8,    // caption colgroup col thead tbody tfoot tr td th
    kBoundary = 16,    // the end of the scope in which an end tag looks
    kHeading = 32,
    kListItem = 64,    // li dd dt
    kBarrier = 128,    // stops the search for an li, dd or dt to close
};

struct Element {
    const char* name;
    unsigned kind;
};

// The elements that may appear in the output. A tag named neither here nor in the lists of skipped
// elements is dropped while its content stays. Adding a name here lets its start tag through with
// the attributes that safevalue() accepts, so the kind bits must describe how it nests.
constexpr Element kElements[] = {
    {"a", kInline}, {"abbr", kInline}, {"b", kInline}, {"big", kInline}, {"cite", kInline},
    {"code", kInline}, {"del", kInline}, {"dfn", kInline}, {"em", kInline}, {"font", kInline},
    {"i", kInline}, {"ins", kInline}, {"kbd", kInline}, {"mark", kInline}, {"q", kInline},
    {"s", kInline}, {"samp", kInline}, {"small", kInline}, {"span", kInline}, {"strike", kInline},
    {"strong", kInline}, {"sub", kInline}, {"sup", kInline}, {"tt", kInline}, {"u", kInline},
    {"var", kInline}, {"br", kInline | kVoid | kBarrier}, {"wbr", kInline | kVoid},
    {"address", kBlock | kBarrier}, {"blockquote", kBlock | kBarrier}, {"center", kBlock | kBarrier},
    {"div", kBlock | kBarrier}, {"dl", kBlock | kBarrier}, {"ol", kBlock | kBarrier},
    {"ul", kBlock | kBarrier}, {"p", kBlock | kBarrier}, {"pre", kBlock | kBarrier},
    {"hr", kBlock | kVoid | kBarrier}, {"table", kBlock | kBoundary | kBarrier},
    {"h1", kBlock | kHeading | kBarrier}, {"h2", kBlock | kHeading | kBarrier},
    {"h3", kBlock | kHeading | kBarrier}, {"h4", kBlock | kHeading | kBarrier},
    {"h5", kBlock | kHeading | kBarrier}, {"h6", kBlock | kHeading | kBarrier},
    {"li", kBlock | kListItem | kBarrier}, {"dd", kBlock | kListItem | kBarrier},
    {"dt", kBlock | kListItem | kBarrier},
    {"caption", kTablePart | kBoundary | kBarrier}, {"colgroup", kTablePart | kBarrier},
    {"col", kTablePart | kVoid | kBarrier}, {"thead", kTablePart | kBarrier},
    {"tbody", kTablePart | kBarrier}, {"tfoot", kTablePart | kBarrier}, {"tr", kTablePart | kBarrier},
    {"td", kTablePart | kBoundary | kBarrier}, {"th", kTablePart | kBoundary | kBarrier},
};

// `name` must already be in lower case, as tag() makes it. The result points into the constant
// table and stays valid, and null means an element that is not kept.
const Element* elementnamed(std::string_view name) {
    for (const Element& e : kElements) {
        if (name == e.name) return &e;
    }
    return nullptr;
}

// Elements left out with all they hold; the first group holds raw text
// up to its end tag.
constexpr const char* kRawSkipped[] = {"script", "style", "title", "textarea", "xmp", "iframe",
                                       "noembed", "noframes", "noscript", "plaintext"};
// Their content is read as markup, so that nested elements of the same name can be counted by
// skipelement(). The content of the raw group above is only searched for its end tag.
constexpr const char* kSkipped[] = {"object", "applet", "svg", "math", "select", "frameset", "template",
                                    "video", "audio", "canvas", "map", "datalist", "option", "optgroup"};

bool oneof(std::string_view name, const char* const* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (name == list[i]) return true;
    }
    return false;
}

// Since `value` holds characters and not references, it may contain quotes and angle brackets, and
// has to be escaped again before it is written.
struct Attr {
    std::string name;
    std::string value;  // references read
};

// Attributes kept, with the values they may have.
bool safevalue(std::string_view name, const std::string& v) {
    if (name == "style") {
        // The words are looked for in lower case and after references are read, so "u&#114;l(" is
        // found as "url(". One hit drops the whole style attribute, not just one declaration. The
        // backslash is on the list because CSS lets a letter be written as an escape, which would
        // hide a word from this search.
        const std::string l = lowered(v);
        for (const char* bad : {"url", "expression", "import", "image", "behavior", "binding", "@", "\\", "<",
                                "&", "javascript", "var("}) {
            if (l.find(bad) != std::string::npos) return false;
        }
        return true;
    }
    if (name == "color" || name == "bgcolor") {
        return !v.empty() && v.size() < 32 &&
               std::all_of(v.begin(), v.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '#'; });
    }
    if (name == "width" || name == "height" || name == "border" || name == "cellpadding" ||
        name == "cellspacing" || name == "colspan" || name == "rowspan" || name == "size" || name == "start" ||
        name == "span") {
        // The signs allow relative sizes such as "+1" for font, and the percent sign widths such
        // as "100%". An empty value is refused.
        return !v.empty() && v.size() < 12 &&
               std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '%' || c == '+' || c == '-'; });
    }
    if (name == "align" || name == "valign" || name == "dir" || name == "type" || name == "lang" ||
        name == "nowrap") {
        // An empty value passes here, unlike for the colours and numbers above, which keeps a bare
        // "nowrap".
        return v.size() < 20 &&
               std::all_of(v.begin(), v.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
    }
    // These hold free text and are taken with any value; keptattrs() escapes them. A name that is
    // in none of the lists gives false, so onclick, src, class or id are not written.
    return name == "face" || name == "title" || name == "summary" || name == "cite";
}

}  // namespace

// Decides on the scheme alone, after dropping spaces and control characters from the whole
// address. starttag() drops the same characters before it writes the address, so what was tested
// is also what the page gets; the two must stay alike. Relative addresses and other schemes give
// false.
bool followable(std::string_view href) {
    std::string compact;
    for (const char c : href) {
        if (static_cast<unsigned char>(c) > 0x20) compact += c;
    }
    const std::string l = lowered(compact);
    return istartswith(l, "http://") || istartswith(l, "https://") || istartswith(l, "mailto:") ||
           istartswith(l, "ftp://");
}

namespace {

// Serves for one run over one body. The rule that its methods keep: for each entry of stack_ a
// start tag has been written to out_ and its end tag has not. Elements therefore go through push()
// and pop(), and end tags of the input only choose how far to pop. It holds a view of the body,
// which must outlive it.
class Rewriter {
public:
    explicit Rewriter(std::string_view s) : s_(s) {}

    // Alternates between stretches of text and tags until the input is used up. tag() moves i_
    // past at least the '<', so the loop makes progress on any input.
    std::string run() {
        while (i_ < s_.size()) {
            if (s_[i_] == '<') {
                tag();
            } else {
                std::size_t e = s_.find('<', i_);
                if (e == std::string_view::npos) e = s_.size();
                text(s_.substr(i_, e - i_));
                i_ = e;
            }
        }
        while (!stack_.empty()) pop();
        // The output is moved out, so a second call would not give the result again.
        return std::move(out_);
    }

private:
    // Keeps a copy of the kind bits, so that searches down the stack need no lookup in kElements.
    struct Open {
        std::string name;
        unsigned kind;
        // starttag() sets this for a link that is not followed, and it is written however the
        // element comes to be closed: by its own end tag, by another tag or at the end of the
        // body.
        std::string suffix;  // written before the end tag
    };

    // Bounds the stack, and with it the cost of the searches that go down it for each tag. At this
    // depth start tags are dropped and their text is kept. The table parts that Rewriter adds of
    // its own are not counted against it, so the stack can pass it by a few.
    static constexpr std::size_t kMaxDepth = 256;

    bool has(unsigned kind) const { return !stack_.empty() && (stack_.back().kind & kind) != 0; }
    // The result refers into the stack and is no longer valid after a push() or pop(), so callers
    // that change the stack ask anew each time. The static empty string gives an empty stack
    // something to refer to.
    const std::string& current() const {
        static const std::string none;
        return stack_.empty() ? none : stack_.back().name;
    }
    // True where HTML has room only for parts of a table. In a caption, td or th it is false,
    // because ordinary content may stand there.
    bool intablecontext() const {
        const std::string& c = current();
        return c == "table" || c == "tbody" || c == "thead" || c == "tfoot" || c == "tr";
    }

    // The stack must not be empty. The suffix goes before the end tag, so it ends up inside the
    // element.
    void pop() {
        out_ += stack_.back().suffix;
        out_ += "</";
        out_ += stack_.back().name;
        out_ += '>';
        stack_.pop_back();
    }
    // Closes elements from the innermost outwards until `depth` are left. With `at` the index of
    // an element, popto(at) closes that one too, while popto(at + 1) leaves it open as the
    // innermost.
    void popto(std::size_t depth) {
        while (stack_.size() > depth) pop();
    }
    // `attrs` is written as it stands, so it must be escaped already and begin with a space, as
    // keptattrs() makes it. Void elements are written but not put on the stack, so they get no end
    // tag.
    void push(const std::string& name, unsigned kind, const std::string& attrs = std::string(),
              std::string suffix = std::string()) {
        out_ += '<';
        out_ += name;
        out_ += attrs;
        out_ += '>';
        if ((kind & kVoid) == 0) stack_.push_back(Open{name, kind, std::move(suffix)});
    }

    // Where the open element `name` stands, searching down from the top
    // and stopping at an element of `stops`; npos when it is not open there.
    std::size_t find(std::string_view name, unsigned stops, bool atbarrier = false) const {
        // The name is tested before the stops, so an element that is itself a stop can still be
        // found. With `atbarrier`, div, address and p are looked through but other barriers end
        // the search: in ul, li, div a new li finds the open one, and in ul, li, ul it does not,
        // so the inner list's item opens inside the outer item.
        for (std::size_t k = stack_.size(); k-- > 0;) {
            if (stack_[k].name == name) return k;
            if ((stack_[k].kind & stops) != 0) return std::string::npos;
            if (atbarrier && (stack_[k].kind & kBarrier) != 0 && stack_[k].name != "address" &&
                stack_[k].name != "div" && stack_[k].name != "p") {
                return std::string::npos;
            }
        }
        return std::string::npos;
    }
    // Looks no further than the nearest open table, so the parts of an inner table never close
    // rows or cells of the one around it.
    std::size_t findtable(std::initializer_list<const char*> names) const {
        for (std::size_t k = stack_.size(); k-- > 0;) {
            for (const char* n : names) {
                if (stack_[k].name == n) return k;
            }
            if (stack_[k].name == "table") return std::string::npos;
        }
        return std::string::npos;
    }

    // Content other than a table's parts, in a table: in a cell of its own.
    void intocell() {
        if (current() == "colgroup") pop();
        // Each step makes the condition of the next one true. Text directly in a table opens
        // tbody, tr and td in turn; text directly in a tr opens only the td.
        if (current() == "table") push("tbody", kTablePart | kBarrier);
        if (current() == "tbody" || current() == "thead" || current() == "tfoot") push("tr", kTablePart | kBarrier);
        if (current() == "tr") push("td", kTablePart | kBoundary | kBarrier);
    }

    void text(std::string_view t) {
        if (t.empty()) return;
        if (intablecontext()) {
            // White space between the parts of a table is written without a cell. Otherwise each
            // line break between a tr and its td in the source would open an extra cell.
            const bool blank = std::all_of(t.begin(), t.end(), [](char c) {
                return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            });
            if (blank) {
                out_ += t;
                return;
            }
            intocell();
        }
        for (std::size_t k = 0; k < t.size(); ++k) {
            char32_t cp = 0;
            std::size_t n = 0;
            // A known reference is read, cleaned and escaped again, so "&lt;" comes out as "&lt;"
            // but "&#1;" as U+FFFD. In an unknown one such as "&foo;" the '&' falls to the switch
            // below and becomes "&amp;".
            if (t[k] == '&' && (n = refat(t, k, cp)) != 0) {
                std::string u;
                putclean(u, cp);
                escapeinto(out_, u);
                k += n - 1;
                continue;
            }
            switch (t[k]) {
                case '&': out_ += "&amp;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                // Other bytes are copied unchecked, so the body must already be clean UTF-8 when
                // it comes in, as displaytext() leaves it.
                default: out_ += t[k]; break;
            }
        }
    }

    static bool namechar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == ':' || c == '_';
    }

    // Skips to the end of the raw text element `name`.
    void skipraw(const std::string& name) {
        // HTML gives this element no end tag: everything after it belongs to it.
        if (name == "plaintext") {
            i_ = s_.size();
            return;
        }
        // i_ already stands behind the start tag here. Content is not parsed, so a '<' in a script
        // opens nothing, and without an end tag the rest of the body is skipped.
        for (std::size_t k = s_.find("</", i_); k != std::string_view::npos; k = s_.find("</", k + 2)) {
            if (istartswith(s_.substr(k + 2), name)) {
                const std::size_t gt = s_.find('>', k);
                i_ = gt == std::string_view::npos ? s_.size() : gt + 1;
                return;
            }
        }
        i_ = s_.size();
    }

    // Handles what begins at a '<': comments, declarations, a lone '<', or a tag. Comments come
    // before declarations because both begin with "<!", and a comment may hold a '>' that does not
    // end it.
    void tag() {
        const std::string_view rest = s_.substr(i_);
        if (istartswith(rest, "<!--")) {
            const std::size_t e = s_.find("-->", i_ + 4);
            i_ = e == std::string_view::npos ? s_.size() : e + 3;
            return;
        }
        if (rest.size() >= 2 && (rest[1] == '!' || rest[1] == '?')) {
            const std::size_t e = s_.find('>', i_);
            i_ = e == std::string_view::npos ? s_.size() : e + 1;
            return;
        }
        const bool end = rest.size() >= 2 && rest[1] == '/';
        std::size_t k = end ? 2 : 1;
        if (k >= rest.size() || std::isalpha(static_cast<unsigned char>(rest[k])) == 0) {
            if (end) {
                // "</" and no name: a bogus comment to the next '>'.
                const std::size_t e = s_.find('>', i_);
                i_ = e == std::string_view::npos ? s_.size() : e + 1;
                return;
            }
            // A '<' that no letter follows is text: in "3 < 4" it is written as "&lt;", and
            // reading goes on one byte later.
            text("<");
            ++i_;
            return;
        }
        const std::size_t nb = k;
        while (k < rest.size() && namechar(rest[k])) ++k;
        const std::string name = lowered(rest.substr(nb, k - nb));
        std::vector<Attr> attrs;
        bool closed = false;
        k = attributes(rest, k, attrs, closed);
        // This has to come before the tag is acted on: skipraw() and skipelement(), called by
        // starttag(), begin reading at i_ and expect it behind the '>'.
        i_ += k;
        if (!closed) {
            // A tag cut off by the end of the body is left out.
            i_ = s_.size();
            return;
        }
        if (end) {
            endtag(name);
        } else {
            starttag(name, attrs);
        }
    }

    // Reads attributes from `k` of `r` to the '>' (which it passes).
    std::size_t attributes(std::string_view r, std::size_t k, std::vector<Attr>& attrs, bool& closed) {
        closed = false;
        while (k < r.size()) {
            const char c = r[k];
            if (c == '>') {
                closed = true;
                return k + 1;
            }
            // The '/' is passed over like a space, so "<br/>" is read as "<br>".
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/') {
                ++k;
                continue;
            }
            const std::size_t nb = k;
            while (k < r.size() && r[k] != '=' && r[k] != '>' && r[k] != '/' && r[k] != ' ' && r[k] != '\t' &&
                   r[k] != '\n' && r[k] != '\r' && r[k] != '\f') {
                ++k;
            }
            // Without this step a '=' where a name should begin would leave `k` in place and the
            // loop would not end.
            if (k == nb) ++k;  // a lone '=' or the like
            Attr a;
            a.name = lowered(r.substr(nb, k - nb));
            while (k < r.size() && (r[k] == ' ' || r[k] == '\t' || r[k] == '\n' || r[k] == '\r')) ++k;
            if (k < r.size() && r[k] == '=') {
                ++k;
                while (k < r.size() && (r[k] == ' ' || r[k] == '\t' || r[k] == '\n' || r[k] == '\r')) ++k;
                if (k < r.size() && (r[k] == '"' || r[k] == '\'')) {
                    const char q = r[k];
                    const std::size_t e = r.find(q, k + 1);
                    // A quote that is never closed leaves `closed` false, and tag() then drops the
                    // rest of the body.
                    if (e == std::string_view::npos) return r.size();
                    a.value = unref(r.substr(k + 1, e - k - 1));
                    k = e + 1;
                } else {
                    const std::size_t vb = k;
                    while (k < r.size() && r[k] != '>' && r[k] != ' ' && r[k] != '\t' && r[k] != '\n' &&
                           r[k] != '\r') {
                        ++k;
                    }
                    a.value = unref(r.substr(vb, k - vb));
                }
            }
            // Of attributes with the same name the first counts, as in browsers. Attributes past
            // 64 are still read, to find the '>', but not kept, which also bounds this search.
            const bool dup = std::any_of(attrs.begin(), attrs.end(), [&](const Attr& x) { return x.name == a.name; });
            if (!dup && attrs.size() < 64) attrs.push_back(std::move(a));
        }
        return k;
    }

    // Gives the attributes ready to follow a tag name, each with a space before it, or an empty
    // string. An href is left to starttag(), which writes it for links alone.
    static std::string keptattrs(const std::vector<Attr>& attrs) {
        std::string r;
        for (const Attr& a : attrs) {
            if (a.name == "href" || !safevalue(a.name, a.value)) continue;
            r += ' ';
            r += a.name;
            r += "=\"";
            std::string clean;
            for (std::size_t k = 0; k < a.value.size();) {
                char32_t cp = 0;
                const std::size_t n = decodeat(a.value, k, cp);
                if (n == 0) break;
                // Line breaks and tabs become spaces, so that a value stays on one line.
                putclean(clean, cp == '\n' || cp == '\t' ? ' ' : cp);
                k += n;
            }
            escapeinto(r, clean);
            r += '"';
        }
        return r;
    }

    // A p cannot hold a block, and a browser would close it at that point by itself. Inline
    // elements opened inside the p are closed with it and not opened again. The search ends at a
    // cell or table, so a block in a cell leaves a p around the table open.
    void closep() {
        const std::size_t at = find("p", kBoundary);
        if (at != std::string::npos) popto(at);
    }

    void starttag(const std::string& name, const std::vector<Attr>& attrs) {
        // The skipped elements come first: the lookup further down does not know them and would
        // keep their content as text.
        if (oneof(name, kRawSkipped, std::size(kRawSkipped))) {
            skipraw(name);
            return;
        }
        if (oneof(name, kSkipped, std::size(kSkipped))) {
            skipelement(name);
            return;
        }
        if (name == "img") {
            // An image becomes a note with its alternative text, and its address is not written:
            // alt="Logo" gives "[image: Logo]", and an image without alt gives "[image]".
            std::string alt;
            for (const Attr& a : attrs) {
                if (a.name == "alt") alt = a.value;
            }
            if (intablecontext()) intocell();
            out_ += "<span class=\"img\">[";
            std::string clean;
            for (const char c : alt) clean += c == '\n' ? ' ' : c;
            escapeinto(out_, clean.empty() ? std::string("image") : "image: " + clean);
            out_ += "]</span>";
            return;
        }
        const Element* el = elementnamed(name);
        if (el == nullptr) return;  // the tag is left out, what it holds is kept
        if (stack_.size() >= kMaxDepth) return;
        const unsigned kind = el->kind;
        if ((kind & kTablePart) != 0) {
            tablepart(name, kind, attrs);
            return;
        }
        // The cell must be open before the element is pushed, or the element would stand directly
        // in the table or row.
        if (intablecontext()) intocell();
        if ((kind & kBlock) != 0) closep();
        // Only a heading that is itself the innermost element is closed: "<h1>a<h2>b" closes the
        // h1 first.
        if ((kind & kHeading) != 0 && has(kHeading)) pop();
        if ((kind & kListItem) != 0) {
            // An li ends an open li, while dd and dt end each other, as their end tags are often
            // left out. In "<ul><li>a<li>b" the second li finds the first at index 1, and popto(1)
            // leaves just the ul open.
            for (const char* item : {"li", "dd", "dt"}) {
                if ((name == "li") != (std::string_view(item) == "li")) continue;
                const std::size_t at = find(item, kBoundary, true);
                if (at != std::string::npos) {
                    popto(at);
                    break;
                }
            }
        }
        if (name == "a") {
            // Links cannot nest, so a new one ends the one still open, along with everything
            // opened inside it.
            const std::size_t at = find("a", kBoundary);
            if (at != std::string::npos) popto(at);
            std::string href;
            bool hashref = false;
            for (const Attr& a : attrs) {
                if (a.name == "href") {
                    href = a.value;
                    hashref = true;
                }
            }
            std::string kept = keptattrs(attrs);
            std::string suffix;
            if (hashref && followable(href)) {
                std::string h;
                for (const char c : href) {
                    if (static_cast<unsigned char>(c) > 0x20) h += c;
                }
                kept += " href=\"";
                escapeinto(kept, h);
                kept += "\" target=\"_blank\" rel=\"noopener noreferrer\"";
            } else if (hashref && !href.empty() && href[0] != '#') {
                // The element stays but gets no href, and its address is shown as text: a link
                // "doc" to "file:x" reads "doc [link not followed: file:x]". Places within the
                // page and empty addresses get no such note.
                suffix = " <span class=\"unfollowed\">[link not followed: ";
                std::string clean;
                for (const char c : href) clean += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
                escapeinto(suffix, clean);
                suffix += "]</span>";
            }
            push(name, kind, kept, suffix);
            return;
        }
        push(name, kind, keptattrs(attrs));
    }

    void tablepart(const std::string& name, unsigned kind, const std::vector<Attr>& attrs) {
        if (find("table", 0) == std::string::npos) return;  // a part outside a table is left out
        const std::string kept = keptattrs(attrs);
        if (name == "caption" || name == "colgroup" || name == "thead" || name == "tbody" || name == "tfoot") {
            // The test above has shown that a table is open, so find() cannot give npos here, and
            // adding 1 cannot wrap round to 0. Popping to just above the table closes the open
            // cell, row and group.
            popto(find("table", 0) + 1);
            push(name, kind, kept);
        } else if (name == "col") {
            // A col needs a colgroup. One that is open is used again, otherwise one is opened, so
            // that several col tags in a row share it.
            const std::size_t at = findtable({"colgroup"});
            if (at != std::string::npos) {
                popto(at + 1);
            } else {
                popto(find("table", 0) + 1);
                push("colgroup", kTablePart | kBarrier);
            }
            push(name, kind, kept);
        } else if (name == "tr") {
            // A row goes into the group that is open, closing the row before it. Directly in a
            // table it gets a tbody, which browsers would add as well.
            const std::size_t at = findtable({"tbody", "thead", "tfoot"});
            if (at != std::string::npos) {
                popto(at + 1);
            } else {
                popto(find("table", 0) + 1);
                push("tbody", kTablePart | kBarrier);
            }
            push(name, kind, kept);
        } else {  // td, th
            // The innermost match wins, so an open tr is found before its tbody, and the cell
            // before is closed. "<table><td>a<td>b" gives a tbody and a tr for the first cell, and
            // the second finds that tr and joins it.
            const std::size_t at = findtable({"tr", "tbody", "thead", "tfoot"});
            if (at != std::string::npos) {
                popto(at + 1);
            } else {
                popto(find("table", 0) + 1);
                push("tbody", kTablePart | kBarrier);
            }
            if (current() != "tr") push("tr", kTablePart | kBarrier);
            push(name, kind, kept);
        }
    }

    // Writes nothing for an end tag that matches no open element. Otherwise everything opened
    // inside the element is closed too: in "<b><i>x</b></i>" the "</b>" closes both, and the
    // "</i>" then finds nothing. Void elements are never on the stack, so "</br>" has no effect.
    void endtag(const std::string& name) {
        if (elementnamed(name) == nullptr) return;
        std::size_t at = std::string::npos;
        if (name == "table") {
            // No stops here, because an open cell between this tag and its table is a boundary and
            // would end the search.
            at = find(name, 0);
        } else if (name == "td" || name == "th" || name == "tr" || name == "tbody" || name == "thead" ||
                   name == "tfoot" || name == "caption" || name == "colgroup") {
            at = findtable({name.c_str()});
        } else if (name == "li") {
            // Stops at a list as well as at a boundary, so a stray "</li>" directly in an inner
            // list does not close the outer item that holds it.
            for (std::size_t k = stack_.size(); k-- > 0;) {
                if (stack_[k].name == "li") {
                    at = k;
                    break;
                }
                if ((stack_[k].kind & kBoundary) != 0 || stack_[k].name == "ul" || stack_[k].name == "ol") break;
            }
        } else {
            // An end tag in a cell reaches no further than that cell: "</b>" there leaves a b
            // around the table open.
            at = find(name, kBoundary);
        }
        if (at != std::string::npos) popto(at);
    }

    // Passes over an element and all it holds, nested ones of its name too.
    void skipelement(const std::string& name) {
        // Starts at 1 for the start tag already read. Tags of the same name move it up or down, so
        // the inner end tag of two nested objects brings it from 2 to 1 and skipping goes on.
        int depth = 1;
        while (i_ < s_.size() && depth > 0) {
            const std::size_t lt = s_.find('<', i_);
            if (lt == std::string_view::npos) {
                i_ = s_.size();
                return;
            }
            const std::string_view r = s_.substr(lt);
            const bool end = r.size() > 1 && r[1] == '/';
            const std::size_t nb = end ? 2 : 1;
            std::size_t k = nb;
            while (k < r.size() && namechar(r[k])) ++k;
            const bool same = ieq(r.substr(nb, k - nb), name);
            std::vector<Attr> ignored;
            bool closed = false;
            // Tags in between are read with their attributes, so a '>' inside a quoted value does
            // not end one early.
            const std::size_t len = attributes(r, k, ignored, closed);
            i_ = lt + (closed ? len : 1);
            if (!closed) {
                i_ = s_.size();
                return;
            }
            if (same) depth += end ? -1 : 1;
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string out_;
    // The open elements, outermost at index 0. The indexes that find() and findtable() give hold
    // until the next pop below them.
    std::vector<Open> stack_;
};

}  // namespace

// The encoding is chosen for the text as a whole: valid UTF-8 is kept, and anything else is read
// as Windows-1252 from its first byte to its last. The result has '\n' line ends and no other
// control characters but tabs. It is not escaped.
std::string displaytext(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    std::string converted;
    if (!validutf8(s)) {
        converted = utf8from1252(s);
        // `s` now points into `converted`, which is therefore declared outside this block and
        // lives as long as the loop below.
        s = converted;
    }
    for (std::size_t i = 0; i < s.size();) {
        // Runs of printable ASCII, most of any text, are copied whole.
        std::size_t e = i;
        while (e < s.size() && ((s[e] >= 0x20 && s[e] < 0x7F) || s[e] == '\n' || s[e] == '\t')) ++e;
        if (e > i) {
            out.append(s.data() + i, e - i);
            i = e;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = decodeat(s, i, cp);
        // In "\r\n" just the '\r' is dropped, and the '\n' is copied in the next turn. A '\r'
        // alone becomes '\n'.
        if (cp == '\r') {
            if (i + 1 < s.size() && s[i + 1] == '\n') {
                ++i;
                continue;
            }
            cp = '\n';
        }
        putclean(out, cp);
        i += n;
    }
    return out;
}

// For text that is already clean UTF-8. It only escapes, where esc() also settles the encoding and
// the control characters.
std::string escutf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    escapeinto(out, s);
    return out;
}

std::string esc(std::string_view s) { return escutf8(displaytext(s)); }

// The result is clean but not escaped, so it must still pass through escutf8() before it goes into
// a page.
std::string headerdisplay(std::string_view value) { return displaytext(decodedname(value)); }

std::string plainbody(std::string_view u) {
    std::string out;
    out.reserve(u.size() + u.size() / 16);
    std::size_t from = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char c = u[i];
        if (c != 'h' && c != 'H' && c != 'w' && c != 'W') continue;
        // Only "http", "https" and "www." begin a link: most words that
        // begin with h or w are passed over at their second letter.
        if (i + 4 > u.size() || (u[i + 1] | 0x20) != ((c | 0x20) == 'h' ? 't' : 'w')) continue;
        const std::size_t n = linkat(u, i);
        if (n == 0) continue;
        escapeinto(out, std::string_view(u).substr(from, i - from));
        const std::string_view link = std::string_view(u).substr(i, n);
        putlink(out, istartswith(link, "www.") ? "http://" + std::string(link) : std::string(link), link);
        i += n - 1;
        from = i + 1;
    }
    escapeinto(out, std::string_view(u).substr(from));
    return out;
}

// Gives the text of an HTML body without its tags. Each tag becomes a space, so that "one<br>two"
// stays two words. The result is neither escaped nor fit to be written to a page as it is.
std::string htmlwords(std::string_view u) {
    std::string out;
    out.reserve(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] != '<') {
            out += u[i];
            continue;
        }
        const std::size_t gt = u.find('>', i);
        if (gt == std::string::npos) break;
        // Six bytes suffice to tell "script" and "style" apart from other names, and the limit
        // also keeps the name short of the '>'.
        const std::string_view name = std::string_view(u).substr(i + 1, std::min<std::size_t>(6, gt - i - 1));
        if (istartswith(name, "script") || istartswith(name, "style")) {
            const std::string close = istartswith(name, "script") ? "</script" : "</style";
            std::size_t e = i;
            // The loop needs no body: its condition moves `e` from one "</" to the next until the
            // matching end tag is reached. Without one, the rest of the body is left out.
            while ((e = u.find("</", e + 1)) != std::string::npos && !istartswith(std::string_view(u).substr(e), close)) {
            }
            if (e == std::string::npos) break;
            i = u.find('>', e);
            if (i == std::string::npos) break;
        } else {
            i = gt;
        }
        out += ' ';
    }
    // References are read last, after the tags are gone, so that "&lt;b&gt;" stays the text "<b>"
    // and is not removed as a tag.
    return unref(out);
}

// Expects the output of displaytext(), with its tags and references still in place. The view held
// by the Rewriter ends with this call, so the argument need not live longer.
std::string safehtml(std::string_view display) { return Rewriter(display).run(); }

}  // namespace drombix::cabinet
