/*
 * Makes a contact's card in two steps: cardfor() splits a display name into the name fields, and
 * cardtext() writes the fields that are set. Each value is escaped first and folded afterwards
 * together with its property name, so the line limit counts the bytes really written. cardfor()
 * leaves note, category and uid empty for its caller.
 */
#include "cabinet/vcard.h"

namespace drombix::cabinet {

namespace {

std::string trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

void line(std::string& out, std::string_view name, const std::string& value) {
    out += fold(std::string(name) + value);
}

}  // namespace

std::string vcardescape(std::string_view u) {
    std::string r;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char c = u[i];
        switch (c) {
            case '\\': r += "\\\\"; break;
            case ',': r += "\\,"; break;
            case ';': r += "\\;"; break;
            case '\r':
                // A CR LF pair is one line end, so its LF is skipped here and gives no second \n.
                if (i + 1 < u.size() && u[i + 1] == '\n') ++i;
                r += "\\n";
                break;
            case '\n':
            case '\x7f': r += "\\n"; break;
            default:
                // The cast keeps UTF-8 bytes from 0x80 up out of this test where char is signed. A
                // tab becomes a blank too.
                if (static_cast<unsigned char>(c) < 0x20) {
                    r += ' ';
                } else if (c == '\xc2' && i + 1 < u.size() && static_cast<unsigned char>(u[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(u[i + 1]) <= 0x9f) {
                    r += ' ';
                    ++i;
                } else {
                    r += c;
                }
                break;
        }
    }
    return r;
}

std::string fold(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    std::size_t room = 75;
    while (text.size() - pos > room) {
        std::size_t cut = pos + room;
        // Never between the bytes of one UTF-8 character.
        while (cut > pos && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        // Nothing but continuation bytes, so not valid UTF-8: cut at full width, or pos would
        // never advance.
        if (cut == pos) cut = pos + room;
        out.append(text.data() + pos, cut - pos);
        out += "\r\n ";
        pos = cut;
        // The leading blank takes one of the 75 bytes: 200 ASCII bytes are split 75, 74 and 51.
        room = 74;
    }
    out.append(text.data() + pos, text.size() - pos);
    out += "\r\n";
    return out;
}

std::string cardtext(const Card& c) {
    std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    // These semicolons separate the parts of N and so are added after escaping; the last three
    // parts stay empty.
    line(out, "N:", vcardescape(c.family) + ";" + vcardescape(c.given) + ";;;");
    line(out, "FN:", vcardescape(c.fn));
    if (!c.email.empty()) line(out, "EMAIL;TYPE=INTERNET:", vcardescape(c.email));
    if (!c.note.empty()) line(out, "NOTE:", vcardescape(c.note));
    if (!c.category.empty()) line(out, "CATEGORIES:", vcardescape(c.category));
    if (!c.uid.empty()) line(out, "UID:", vcardescape(c.uid));
    out += "END:VCARD\r\n";
    return out;
}

Card cardfor(std::string_view displayname, std::string_view email) {
    Card c;
    c.email = std::string(email);
    const std::string name = trim(displayname);
    c.fn = name.empty() ? c.email : name;
    if (name.empty()) return c;
    const auto comma = name.find(',');
    // The first comma decides: "Last, First, Jr" gives the family "Last" and the given name
    // "First, Jr".
    if (comma != std::string::npos) {
        c.family = trim(name.substr(0, comma));
        c.given = trim(name.substr(comma + 1));
        return c;
    }
    const auto space = name.find_last_of(" \t");
    if (space == std::string::npos) {
        c.given = name;
    } else {
        c.family = trim(name.substr(space + 1));
        c.given = trim(name.substr(0, space));
    }
    return c;
}

}  // namespace drombix::cabinet
