#include "cabinet/message.h"

#include <algorithm>
#include <cstring>

#include "cabinet/address.h"
#include "cabinet/dates.h"
#include "cabinet/rfc2047.h"

namespace drombix::cabinet {

namespace {

constexpr std::string_view kOldHeaders = "----- Headers -----";

// A header value on one line: line ends inside it separate entries.
std::string oneline(std::string_view v) {
    std::string r;
    bool sep = false;
    for (const char c : v) {
        if (c == '\r' || c == '\n' || c == '\x7f') {
            sep = true;
            continue;
        }
        if (sep && !r.empty()) r += ", ";
        sep = false;
        r += c;
    }
    return r;
}

// Where the line that begins at `pos` ends: at CR, LF or 0x7F, or the end.
std::size_t lineend(std::string_view text, std::size_t pos) {
    while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r' && text[pos] != '\x7f') ++pos;
    return pos;
}

// Where the next line begins after the line end at `eol`: CR LF and CR
// 0x7F are one line end.
std::size_t nextline(std::string_view text, std::size_t eol) {
    if (eol < text.size() && text[eol] == '\r') {
        ++eol;
        if (eol < text.size() && (text[eol] == '\n' || text[eol] == '\x7f')) ++eol;
    } else if (eol < text.size()) {
        ++eol;
    }
    return eol;
}

// A field line: a name of printable ASCII other than ':', then ':'.
bool fieldline(std::string_view line) {
    std::size_t k = 0;
    while (k < line.size() && line[k] != ':' && line[k] > ' ' && line[k] < '\x7f') ++k;
    return k > 0 && k < line.size() && line[k] == ':';
}

bool blankline(std::string_view line) {
    for (const char c : line) {
        if (c != ' ' && c != '\t') return false;
    }
    return true;
}

// Whether `text` is header lines to its end: each a field line or, after
// one, a continuation beginning with a blank; blank lines only at the end.
bool headerlines(std::string_view text) {
    bool field = false;
    bool trailing = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eol = lineend(text, pos);
        const std::string_view line = text.substr(pos, eol - pos);
        pos = nextline(text, eol);
        if (blankline(line)) {
            trailing = true;
            continue;
        }
        if (trailing) return false;
        if (line[0] == ' ' || line[0] == '\t') {
            if (!field) return false;
        } else if (fieldline(line)) {
            field = true;
        } else {
            return false;
        }
    }
    return true;
}

// Whether the body holds "<html" in any case; '<' is rare enough in mail
// that looking for it first is fast.
bool hashtml(std::string_view body) {
    std::size_t at = 0;
    while (at + 5 <= body.size()) {
        const void* lt = std::memchr(body.data() + at, '<', body.size() - at - 4);
        if (lt == nullptr) return false;
        at = static_cast<std::size_t>(static_cast<const char*>(lt) - body.data());
        const char* p = body.data() + at + 1;
        if ((p[0] | 0x20) == 'h' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'm' && (p[3] | 0x20) == 'l') return true;
        ++at;
    }
    return false;
}

// A field made from an item: an address list or unstructured text, ASCII
// and folded; left out when empty.
void field(std::string& h, std::string_view name, std::string_view value, bool addresses) {
    const std::string v = addresses ? addresslistvalue(oneline(value)) : unstructuredvalue(value);
    bool empty = true;
    for (const char c : v) empty = empty && c == ' ';
    if (empty) return;
    h += headerline(name, v, addresses);
}

// The address for the "From " line: one word of printable ASCII, or "-".
std::string envelopesender(std::string_view from) {
    std::string a = senderaddress(from);
    for (const char c : a) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) return "-";
    }
    return a;
}

// Whether the stored header has a field of this name.
bool hasfield(std::string_view h, std::string_view name) {
    std::string ignored;
    return headerfield(h, name, ignored);
}

std::string trimblanks(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// The stored header text, line ends made LF, empty lines dropped.
std::string storedheader(std::string_view text) {
    const std::string lf = lfonly(text);
    std::string h;
    std::size_t pos = 0;
    while (pos < lf.size()) {
        std::size_t eol = lf.find('\n', pos);
        if (eol == std::string::npos) eol = lf.size();
        std::string_view line(lf.data() + pos, eol - pos);
        bool empty = true;
        for (const char c : line) empty = empty && (c == ' ' || c == '\t' || c == '\r');
        if (!empty) {
            h.append(line.data(), line.size());
            h += '\n';
        }
        pos = eol + 1;
    }
    return h;
}

}  // namespace

std::string lfonly(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        r += c == '\x7f' ? '\n' : c;
    }
    return r;
}

OldText splitoldheader(std::string_view text) {
    OldText t;
    t.body = text;
    // Only the last marker line can be followed by nothing but header
    // lines: any later one is itself no header line.
    std::size_t marker = std::string_view::npos;
    std::size_t after = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eol = lineend(text, pos);
        const std::size_t next = nextline(text, eol);
        if (text.substr(pos, eol - pos) == kOldHeaders) {
            marker = pos;
            after = next;
        }
        pos = next;
    }
    if (marker == std::string_view::npos || !headerlines(text.substr(after))) return t;
    t.body = text.substr(0, marker);
    t.header = text.substr(after);
    t.hasheader = true;
    return t;
}

std::string screenkey(std::string_view screenname) {
    std::string k;
    for (const char c : screenname) {
        if (c != ' ' && c != '\t') k += c;
    }
    return lowercase(k);
}

std::string addressofscreen(const MailContext* context, std::string_view screenname) {
    const std::string key = screenkey(screenname);
    if (context != nullptr) {
        const auto it = context->screenaddress.find(key);
        if (it != context->screenaddress.end()) return it->second;
    }
    std::string local;
    for (const char c : screenname) {
        if (c != ' ' && c != '\t') local += c;
    }
    return local + "@" + std::string(kServiceDomain);
}

std::string itemfrom(const MailData& d, const MailContext* context) {
    const std::string from = trimblanks(d.from);
    const bool alone = from.empty() || (from.find('@') == std::string::npos && !d.screenname.empty() &&
                                        lowercase(from) == lowercase(trimblanks(d.screenname)));
    if (!alone) return d.from;
    const std::string screen = from.empty() ? trimblanks(d.screenname) : from;
    if (screenkey(screen).empty()) return d.from.empty() ? d.screenname : d.from;
    // Blanks and control characters cannot stand in an address.
    const std::string address = addressofscreen(context, headerblanks(screen));
    if (address.find(' ') != std::string::npos) return d.from.empty() ? d.screenname : d.from;
    return phrase(screen) + " <" + address + ">";
}

bool storedheadertext(const MailData& d, std::string& lf) {
    if (d.hasheader) {
        lf = lfonly(d.header);
        return true;
    }
    if (d.pieces.empty()) {
        const OldText old = splitoldheader(d.text);
        if (old.hasheader) {
            lf = lfonly(old.header);
            return true;
        }
    }
    return false;
}

std::string headerof(const Message& m, std::string& sender, std::int64_t& when) {
    const MailData& d = *m.mail;
    const TimeZone zone = m.context != nullptr ? m.context->zone : TimeZone{};
    std::string h;
    std::string from;
    Moment moment;
    bool dated = false;
    std::string_view stored;
    bool hasstored = false;
    OldText old;
    if (d.hasheader) {
        stored = d.header;
        hasstored = true;
    } else if (d.pieces.empty()) {
        old = splitoldheader(d.text);
        if (old.hasheader) {
            stored = old.header;
            hasstored = true;
        }
    }
    // What dates the message: item 24, else a stored Date line, else an
    // item-5 string. Item 24 and an item-5 string without a zone are the
    // client's wall clock, in the zone --timezone names.
    if (d.hasseconds) {
        moment = inzone(fromseconds(d.seconds), zone);
        dated = true;
    }
    const auto itemdate = [&](Moment& mo) {
        if (!parseitemdate(d.date, mo)) return false;
        if (!mo.knownzone) {
            const Moment z = inzone(mo, zone);
            if (zone.kind != TimeZone::utc && z.knownzone) mo = z;
        }
        return true;
    };
    if (hasstored) {
        h = storedheader(stored);
        std::string value;
        if (!headerfield(h, "From", from)) from = itemfrom(d, m.context);
        if (!dated && headerfield(h, "Date", value) && parsemaildate(value, moment)) dated = true;
        if (!dated && itemdate(moment)) dated = true;
    } else {
        from = itemfrom(d, m.context);
        field(h, "From", from, true);
        field(h, "To", d.to, true);
        field(h, "Cc", d.cc, true);
        field(h, "Bcc", d.bcc, true);
        field(h, "Reply-To", d.replyto, true);
        field(h, "Subject", d.subject, false);
        if (!dated && itemdate(moment)) dated = true;
        if (dated) {
            h += headerline("Date", rfc5322(moment), false);
        } else {
            field(h, "X-AOL-Date", d.date, false);
        }
    }
    h += headerline("X-AOL-Folder", unstructuredvalue(m.folder), false);
    for (const std::string& name : d.attachments) field(h, "X-AOL-Attachment", name, false);
    if (d.written()) h += "X-AOL-Sent: yes\n";
    if (!hasstored || !hasfield(h, "Status")) h += d.seen() ? "Status: RO\n" : "Status: O\n";
    if (!hasstored || !hasfield(h, "X-Mozilla-Status")) {
        h += d.seen() ? "X-Mozilla-Status: 0001\n" : "X-Mozilla-Status: 0000\n";
    }
    if (!hasstored || !hasfield(h, "Content-Type")) {
        const bool html = !m.damaged && (m.streamed ? m.html : hashtml(m.body));
        h += html ? "Content-Type: text/html; charset=windows-1252\n" : "Content-Type: text/plain; charset=windows-1252\n";
    }
    if (m.damaged) h += "X-DROMBIX-Damaged: body\n";
    if (!m.recovered.empty()) h += "X-DROMBIX-Recovered: " + m.recovered + "\n";
    sender = envelopesender(from);
    when = dated ? moment.utc : fromseconds(0).utc;
    return h;
}

void HtmlScan::feed(std::string_view part) {
    if (found_ || part.empty()) return;
    // A "<html" across the cut between the parts before and this one.
    std::string seam = tail_;
    seam.append(part.data(), std::min<std::size_t>(part.size(), 4));
    if (hashtml(seam) || hashtml(part)) {
        found_ = true;
        return;
    }
    tail_ += std::string(part.substr(part.size() > 4 ? part.size() - 4 : 0));
    if (tail_.size() > 4) tail_.erase(0, tail_.size() - 4);
}

}  // namespace drombix::cabinet
