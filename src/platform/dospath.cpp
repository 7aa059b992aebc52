/*
 * Splits a path into drive, directory, name and extension by looking at its text alone, and joins
 * such parts again. fnsplit takes the parts off in order and has cutname shorten the name, which
 * steps through it by utf8length; wholename follows the same steps without the cut. Since name and
 * extension may be shortened, fnmerge need not give back the path that fnsplit was given.
 */
#include "platform/dospath.h"

namespace drombix {

namespace {
constexpr std::string::size_type kDriveMax = 2;
constexpr std::string::size_type kNameMax = 8;
constexpr std::string::size_type kExtMax = 4;

#ifdef _WIN32
constexpr bool kUtf16Names = true;
#else
constexpr bool kUtf16Names = false;
#endif

bool issep(char c) { return c == '\\' || c == '/'; }

// The length of the valid UTF-8 character at s[i], or 0 when none begins
// there (a stray or missing continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF).
std::size_t utf8length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = byte(i);
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // The second byte alone decides these cases: E0 80 80 is overlong and ED A0 80 a
        // surrogate, so both give 0.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before the later bytes are read: a character broken off at the end of the string
    // is invalid.
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    return n;
}

bool validutf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}
}  // namespace

std::string cutname(const std::string& name, std::size_t limit, bool utf16) {
    // One invalid byte anywhere makes the whole name count in bytes.
    if (!validutf8(name)) return name.substr(0, limit);
    std::size_t i = 0, count = 0;
    while (i < name.size()) {
        const std::size_t n = utf8length(name, i);
        // A character beyond U+FFFF takes two UTF-16 units.
        const std::size_t units = utf16 && n == 4 ? 2 : 1;
        // With limit 8 and utf16 set, seven letters and a four-byte character stop at 7, since 7 +
        // 2 is over 8.
        if (count + units > limit) break;
        count += units;
        i += n;
    }
    return name.substr(0, i);
}

PathParts fnsplit(const std::string& path) {
    PathParts parts;
    std::string::size_type i = path.find_first_not_of(' ');
    if (i == std::string::npos) return parts;
    std::string rest = path.substr(i);

    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = rest.substr(0, kDriveMax);
        rest.erase(0, 2);
    }
    // The directory is held whole, however long: cutting it would send the
    // output files to another directory.
    const auto sep = rest.find_last_of("\\/");
    if (sep != std::string::npos) {
        parts.dir = rest.substr(0, sep + 1);
        rest.erase(0, sep + 1);
    }
    // The directory is already gone, so a dot in a folder's name does not count. "a.tar.gz" splits
    // into "a.tar" and ".gz"; ".profile" has an empty name.
    const auto dot = rest.rfind('.');
    std::string name = dot == std::string::npos ? rest : rest.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot);
    parts.file = cutname(name, kNameMax, kUtf16Names);
    // The dot counts towards the four, so ".html" becomes ".htm".
    parts.ext = ext.substr(0, kExtMax);
    return parts;
}

// For "C:\dir\longfilename.txt" this gives "longfilename", where fnsplit gives "longfile".
std::string wholename(const std::string& path) {
    std::string::size_type i = path.find_first_not_of(' ');
    if (i == std::string::npos) return std::string();
    std::string rest = path.substr(i);
    if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
    const auto sep = rest.find_last_of("\\/");
    if (sep != std::string::npos) rest.erase(0, sep + 1);
    const auto dot = rest.rfind('.');
    return dot == std::string::npos ? rest : rest.substr(0, dot);
}

std::string fnmerge(const std::string& drive, const std::string& dir,
                    const std::string& name, const std::string& ext) {
    std::string path;
    if (!drive.empty()) {
        // Only the first character is used, so "C" and "C:" both give "C:".
        path += drive[0];
        path += ':';
    }
    if (!dir.empty()) {
        path += dir;
        if (!issep(dir.back())) path += '\\';
    }
    path += name;
    path += ext;
    return path;
}

}  // namespace drombix
