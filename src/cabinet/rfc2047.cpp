/*
 * Turns Windows-1252 text into ASCII header lines, and display names taken from mail back into
 * UTF-8. On the way out, the value builders make control characters blanks and then keep, quote or
 * Q-encode each stretch; headerline then joins name and value and folds at blanks. That order is
 * needed because headerline encodes nothing, so its value must already be ASCII without line ends.
 * On the way in, decodedname finds encoded words through encodedwordat, which converts each by its
 * character set, and reads the text around them as Windows-1252. No state is kept between calls.
 */
#include "cabinet/rfc2047.h"

#include <vector>

#include "cabinet/address.h"
#include "cabinet/text.h"

namespace drombix::cabinet {

namespace {

constexpr std::string_view kPrefix = "=?windows-1252?Q?";
constexpr std::string_view kSuffix = "?=";
constexpr char kHex[] = "0123456789ABCDEF";

bool high(char c) { return static_cast<unsigned char>(c) >= 0x80; }
// The cast is needed where char is signed: a byte from 0x80 up would be negative there and count
// as below 0x20.
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }
bool printable(char c) { return !high(c) && !control(c); }
bool alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Characters a Q-encoded word may hold as they are, in any of its places.
bool qsafe(char c) { return alnum(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/'; }

// RFC 5322 atext.
bool atext(char c) {
    if (alnum(c)) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '/':
        case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
            return true;
        default:
            return false;
    }
}

std::string_view trimmed(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Whether what stands before the '<' of an entry is a phrase: atoms,
// quoted strings, comments and blanks. Entries without '<' pass.
bool validphrase(std::string_view entry) {
    const std::size_t lt = entry.find('<');
    if (lt == std::string_view::npos) return true;
    // Comments nest and need a count, while a quoted string needs only a flag.
    int depth = 0;
    bool inquote = false;
    for (std::size_t i = 0; i < lt; ++i) {
        const char c = entry[i];
        if (inquote) {
            if (c == '\\') ++i;
            else if (c == '"') inquote = false;
        } else if (depth > 0) {
            if (c == '(') ++depth;
            if (c == ')') --depth;
        } else if (c == '"') {
            inquote = true;
        } else if (c == '(') {
            depth = 1;
        } else if (c != ' ' && c != '\t' && !atext(c)) {
            return false;
        }
    }
    // A quote or comment still open at the first '<' fails the test, which also covers a '<' that
    // stands inside quotes.
    return !inquote && depth == 0;
}

// The size test keeps "=?=" out, where both comparisons would share the one '?'. Character set and
// form are not checked, so this accepts more than encodedwordat does.
bool lookslikeencodedword(std::string_view w) {
    return w.size() >= 4 && w.substr(0, 2) == "=?" && w.substr(w.size() - 2) == "?=";
}

int hexvalue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int base64value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Appends to `out` as it goes, so a false result can leave some bytes there. The number of '=' at
// the end is not checked.
bool unbase64(std::string_view s, std::string& out) {
    unsigned bits = 0;
    int have = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != '='; ++i) {
        const int v = base64value(s[i]);
        if (v < 0) return false;
        // Six bits enter per character and a byte leaves once eight are there: "TWFu" gives "Man".
        // Bits already written are shifted out at the top, which is well defined for an unsigned
        // value.
        bits = (bits << 6) | static_cast<unsigned>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    for (; i < s.size(); ++i) {
        if (s[i] != '=') return false;
    }
    // Fewer than eight bits left over are dropped: "TQ==" brings 12 bits, of which 8 make 'M' and
    // the other 4 are padding.
    return true;
}

std::string lower(std::string_view s) { return lowercase(s); }

// The bytes of a UTF-8 text, each sequence that is not valid UTF-8 read
// byte by byte as Windows-1252.
std::string validutf8(std::string_view s) {
    std::string r;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        unsigned cp = 0;
        if (b < 0x80) {
            r += s[i++];
            continue;
        }
        // 0xC0 and 0xC1 could only begin overlong forms and bytes from 0xF5 up only points past
        // U+10FFFF, so they keep len 0 and fail below, as a stray continuation byte does.
        if (b >= 0xC2 && b <= 0xDF) {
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
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        if (ok) {
            r.append(s.data() + i, len);
            i += len;
        } else {
            // Only one byte is used up here, so the bytes after it get their own chance to begin a
            // valid sequence.
            r += utf8from1252(s.substr(i, 1));
            ++i;
        }
    }
    return r;
}

// An encoded word at `s[at]`: its decoded text in UTF-8 goes to `out` and
// its length to `len`. False when there is none, or its character set is
// not one of those read here.
bool encodedwordat(std::string_view s, std::size_t at, std::string& out, std::size_t& len) {
    // `out` and `len` are written only on the way to a true result, so a caller may go on with its
    // old values after false.
    if (s.substr(at, 2) != "=?") return false;
    const std::size_t q1 = s.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
    // The search starts behind the '?' that follows the encoding letter. One place earlier, a text
    // that begins with an escape, as in "?Q?=E9?=", would seem to end at once.
    const std::size_t end = s.find("?=", q1 + 3);
    if (end == std::string_view::npos) return false;
    std::string charset = lower(s.substr(at + 2, q1 - at - 2));
    // RFC 2231 adds a language after '*'.
    const auto star = charset.find('*');
    if (star != std::string::npos) charset.resize(star);
    const char enc = s[q1 + 1];
    const std::string_view text = s.substr(q1 + 3, end - q1 - 3);
    // An encoded word holds no blanks, so a blank before the closing "?=" means that this is
    // ordinary text.
    for (const char c : text) {
        if (c == ' ' || c == '\t' || control(c)) return false;
    }
    std::string bytes;
    if (enc == 'Q' || enc == 'q') {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '_') {
                bytes += ' ';
            } else if (text[i] == '=' && i + 2 < text.size() && hexvalue(text[i + 1]) >= 0 &&
                       hexvalue(text[i + 2]) >= 0) {
                bytes += static_cast<char>(hexvalue(text[i + 1]) * 16 + hexvalue(text[i + 2]));
                i += 2;
            } else {
                bytes += text[i];
            }
        }
    } else if (enc == 'B' || enc == 'b') {
        if (!unbase64(text, bytes)) return false;
    } else {
        return false;
    }
    if (charset == "utf-8" || charset == "utf8") {
        out = validutf8(bytes);
    } else if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1" || charset == "latin-1") {
        // Latin-1 bytes are code points already, so two UTF-8 bytes are enough: 0xE9 becomes C3
        // A9. Bytes 0x80 to 0x9F become C1 controls here, which decodedname later makes blanks.
        out.clear();
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                out += c;
            } else {
                out += static_cast<char>(0xC0 | (b >> 6));
                out += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
    } else if (charset == "windows-1252" || charset == "cp1252" || charset == "us-ascii" || charset == "ascii") {
        // Bytes from 0x80 up in us-ascii are not ASCII: read as the cabinet's own.
        out = utf8from1252(bytes);
    } else {
        return false;
    }
    // Measured from `at` to behind the closing "?=", so that the caller can step over the whole
    // word.
    len = end + 2 - at;
    return true;
}

// UTF-8 text with its control characters (C0, DEL and C1) made blanks.
std::string blankcontrols(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) {
            // One blank replaces the whole control character. C1 controls take two bytes in UTF-8,
            // C2 80 to C2 9F, so the second byte has to be skipped with the first.
            r += ' ';
        } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            r += ' ';
            ++i;
        } else {
            r += s[i];
        }
    }
    return r;
}

}  // namespace

std::string headerblanks(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The CR of a CR LF pair is dropped and its LF becomes the blank, so the pair gives one
        // blank and not two.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        r += control(s[i]) ? ' ' : s[i];
    }
    return r;
}

std::string encodedwords(std::string_view text) {
    std::string out;
    // 58 less 17 for the prefix and 2 for the suffix leaves 39 characters, room for 13 escaped
    // bytes.
    const std::size_t room = kMaxEncodedWord - kPrefix.size() - kSuffix.size();
    std::size_t used = 0;
    bool open = false;
    for (const char c : text) {
        const std::size_t need = qsafe(c) || c == ' ' ? 1 : 3;
        // The cost is known before anything is written, so an escape is never split between two
        // words. Of 14 bytes 0xE9, 13 fill the first word to exactly 58 characters and the last
        // opens a second.
        if (open && used + need > room) {
            out += kSuffix;
            out += ' ';
            open = false;
        }
        if (!open) {
            out += kPrefix;
            open = true;
            used = 0;
        }
        if (c == ' ') {
            // A blank of the text must travel inside a word, since readers drop the blanks between
            // two encoded words.
            out += '_';
        } else if (qsafe(c)) {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '=';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
        used += need;
    }
    if (open) out += kSuffix;
    return out;
}

std::string unstructuredvalue(std::string_view text) {
    const std::string s = headerblanks(text);
    // The words, and which of them cannot stand as they are.
    std::size_t first = std::string::npos;
    std::size_t last = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        const std::size_t b = i;
        bool encode = false;
        while (i < s.size() && s[i] != ' ') {
            if (high(s[i])) encode = true;
            ++i;
        }
        if (i == b) break;
        const std::string_view w(s.data() + b, i - b);
        // A word that already looks encoded is encoded again, or a reader would decode it into
        // something else. The limit is 77 because a folded line begins with a blank, which makes
        // 78.
        if (encode || lookslikeencodedword(w) || w.size() > kMaxHeaderLine - 1) {
            if (first == std::string::npos) first = b;
            last = i;
        }
    }
    if (first == std::string::npos) return s;
    // One stretch is encoded, plain words and blanks inside it included, so no blank of the text
    // falls between two encoded words. In "Re: café bar" first is 4 and last is 8: only "café" is
    // encoded.
    return s.substr(0, first) + encodedwords(std::string_view(s).substr(first, last - first)) + s.substr(last);
}

std::string phrase(std::string_view name) {
    const std::string blanked = headerblanks(name);
    const std::string_view n = trimmed(blanked);
    bool atoms = true;
    for (const char c : n) {
        // One high byte anywhere decides for the whole name, as a quoted string could not carry it
        // in ASCII.
        if (high(c)) return encodedwords(n);
        if (c != ' ' && !atext(c)) atoms = false;
    }
    // An empty or all-blank name also ends here and gives an empty string, not a pair of quotes.
    if (atoms) return std::string(n);
    std::string q = "\"";
    for (const char c : n) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    q += '"';
    return q;
}

std::string addresslistvalue(std::string_view list) {
    const std::string s = headerblanks(list);
    std::string out;
    out.reserve(s.size() + 32);
    // Entries end at a ',' or ';' outside quotes, comments and angle brackets.
    std::size_t start = 0;
    bool inquote = false;
    bool inangle = false;
    int depth = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        const bool end = i == s.size();
        if (!end) {
            const char c = s[i];
            if (inquote) {
                if (c == '\\') ++i;
                else if (c == '"') inquote = false;
                continue;
            }
            if (depth > 0) {
                if (c == '(') ++depth;
                if (c == ')') --depth;
                continue;
            }
            if (c == '"') inquote = true;
            else if (c == '(') depth = 1;
            else if (c == '<') inangle = true;
            else if (c == '>') inangle = false;
            // A separator inside angle brackets belongs to the address and does not end the entry.
            if (!((c == ',' || c == ';') && !inangle)) continue;
        }
        const std::size_t stop = end ? s.size() : i;
        const std::string_view seg(s.data() + start, stop - start);
        const std::string_view core = trimmed(seg);
        bool plain = true;
        for (const char c : core) plain = plain && printable(c);
        if (plain && !validphrase(core)) {
            // A display name of ASCII that is no phrase (specials outside
            // quotes) is quoted, its address kept.
            Mailbox mb;
            plain = !parsemailbox(core, mb) || mb.name.empty() || core.find('<') == std::string_view::npos;
        }
        if (plain) {
            out.append(seg.data(), seg.size());
        } else {
            // `core` is a view into `seg`, so the pointer difference is the number of blanks in
            // front. Those and the blanks behind are copied back around the rewritten entry.
            const std::size_t lead = static_cast<std::size_t>(core.data() - seg.data());
            out.append(seg.data(), lead);
            Mailbox mb;
            bool asciiaddress = parsemailbox(core, mb);
            // An address is never encoded, since an encoded word may not stand in one. A high byte
            // or blank in it therefore sends the whole entry to the phrase branch.
            for (const char c : mb.address) asciiaddress = asciiaddress && printable(c) && c != ' ';
            if (asciiaddress) {
                if (mb.name.empty()) {
                    out += mb.address;
                } else {
                    out += phrase(mb.name);
                    out += " <";
                    out += mb.address;
                    out += '>';
                }
            } else {
                out += phrase(core);
            }
            out.append(seg.data() + lead + core.size(), seg.size() - lead - core.size());
        }
        if (!end) out += s[i];
        start = i + 1;
        inangle = false;
        inquote = false;
        depth = 0;
    }
    return out;
}

std::string headerline(std::string_view name, std::string_view value, bool addresslist) {
    std::string line;
    line.reserve(name.size() + 2 + value.size());
    line.append(name.data(), name.size());
    line += ": ";
    line.append(value.data(), value.size());
    if (line.size() <= kMaxHeaderLine) return line + '\n';
    // Where the line may fold: before a blank, outside quoted strings and
    // angle brackets of an address list, with text behind it.
    std::size_t lasttext = line.size();
    while (lasttext > 0 && line[lasttext - 1] == ' ') --lasttext;
    std::vector<std::size_t> at;
    bool inquote = false;
    bool inangle = false;
    // Starts at the blank after the colon, the first place where a fold is possible. Positions are
    // collected in rising order, which the loop below relies on.
    for (std::size_t i = name.size() + 1; i + 1 < lasttext; ++i) {
        const char c = line[i];
        if (addresslist) {
            if (inquote) {
                if (c == '\\') ++i;
                else if (c == '"') inquote = false;
                continue;
            }
            if (c == '"') inquote = true;
            if (c == '<') inangle = true;
            if (c == '>') inangle = false;
            if (inangle) continue;
        }
        if (c == ' ') at.push_back(i);
    }
    std::string out;
    out.reserve(line.size() + line.size() / 32 + 2);
    std::size_t start = 0;
    std::size_t k = 0;
    while (line.size() - start > kMaxHeaderLine) {
        // A line after the first begins with its blank and needs text after it.
        std::size_t textfrom = start;
        while (textfrom < line.size() && line[textfrom] == ' ') ++textfrom;
        while (k < at.size() && at[k] <= textfrom) ++k;
        // With no place left to fold, the rest goes out as one line, even if it is longer than the
        // limit.
        if (k == at.size()) break;
        std::size_t cut = at[k];
        // Takes the last place that keeps this line within the limit. If even the nearest lies too
        // far off, `cut` stays there and the line is too long, but the next one starts as early as
        // it can.
        for (std::size_t j = k; j < at.size() && at[j] <= start + kMaxHeaderLine; ++j) cut = at[j];
        // Right after the field's name only when what follows then fits:
        // otherwise that would only leave the name alone on its line.
        if (cut == name.size() + 1) {
            const std::size_t next = k + 1 < at.size() ? at[k + 1] : line.size();
            // For "Subject" the blank is at 8. A single word of 77 characters ends the line at 86,
            // so 86 - 8 = 78 still fits and the fold is made; one character more and it is not.
            if (next - cut > kMaxHeaderLine) {
                if (k + 1 == at.size()) break;
                cut = at[++k];
            }
        }
        out.append(line, start, cut - start);
        out += '\n';
        // The blank at `cut` is kept and starts the next line, so taking out the line ends gives
        // the value back unchanged. `cut` lies behind `start`, so each round moves forward.
        start = cut;
    }
    out.append(line, start, std::string::npos);
    out += '\n';
    return out;
}

std::string decodedname(std::string_view raw) {
    std::string out;
    std::size_t i = 0;
    std::size_t plainfrom = 0;
    bool afterword = false;
    std::string word;
    while (i < raw.size()) {
        std::size_t len = 0;
        if (raw[i] == '=' && encodedwordat(raw, i, word, len)) {
            const std::string_view between = raw.substr(plainfrom, i - plainfrom);
            // Blanks between two encoded words are not part of the text.
            const bool blanks = trimmed(between).empty();
            // Two encoded words "a" and "b" with a blank between them give "ab", while a blank
            // between a word and plain text is kept.
            if (!(afterword && blanks)) out += utf8from1252(between);
            out += word;
            i += len;
            plainfrom = i;
            afterword = true;
            continue;
        }
        // An encoded word that cannot be read is not skipped: its characters stay in the plain
        // stretch and are copied later.
        ++i;
    }
    out += utf8from1252(raw.substr(plainfrom));
    // Done after decoding, because an escape such as =0A can bring in a control character, and
    // before trimming, so that one at either end goes too.
    const std::string clean = blankcontrols(out);
    return std::string(trimmed(clean));
}

}  // namespace drombix::cabinet
