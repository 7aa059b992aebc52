#include "cabinet/mbox.h"

#include <cstring>

#include "cabinet/address.h"
#include "cabinet/dates.h"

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

void field(std::string& h, std::string_view name, std::string_view value) {
    const std::string v = oneline(value);
    if (v.empty()) return;
    h.append(name.data(), name.size());
    h += ": ";
    h += v;
    h += '\n';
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

std::string headerof(const Message& m, std::string& sender, std::int64_t& when) {
    const MailData& d = *m.mail;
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
    if (d.hasseconds) {
        moment = fromseconds(d.seconds);
        dated = true;
    }
    if (hasstored) {
        h = storedheader(stored);
        std::string value;
        if (!headerfield(h, "From", from)) from = d.from.empty() ? d.screenname : d.from;
        if (!dated && headerfield(h, "Date", value) && parsemaildate(value, moment)) dated = true;
        if (!dated && parseitemdate(d.date, moment)) dated = true;
    } else {
        from = oneline(d.from.empty() ? d.screenname : d.from);
        field(h, "From", from);
        field(h, "To", d.to);
        field(h, "Cc", d.cc);
        field(h, "Bcc", d.bcc);
        field(h, "Reply-To", d.replyto);
        field(h, "Subject", d.subject);
        if (!dated && parseitemdate(d.date, moment)) dated = true;
        if (dated) {
            field(h, "Date", rfc5322(moment));
        } else {
            field(h, "X-AOL-Date", d.date);
        }
    }
    h += "X-AOL-Folder: ";
    h += oneline(m.folder);
    h += '\n';
    for (const std::string& name : d.attachments) field(h, "X-AOL-Attachment", name);
    std::string ignored;
    if (!hasstored || !headerfield(h, "Content-Type", ignored)) {
        const bool html = !m.damaged && hashtml(m.body);
        h += html ? "Content-Type: text/html; charset=windows-1252\n" : "Content-Type: text/plain; charset=windows-1252\n";
    }
    if (m.damaged) h += "X-DROMBIX-Damaged: body\n";
    sender = senderaddress(from);
    when = dated ? moment.utc : fromseconds(0).utc;
    return h;
}

void appendquoted(std::string_view text, std::string& out) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        const std::size_t end = eol == std::string_view::npos ? text.size() : eol + 1;
        std::size_t k = pos;
        while (k < end && text[k] == '>') ++k;
        if (text.substr(k, 5) == "From ") out += '>';
        out.append(text.data() + pos, end - pos);
        pos = end;
    }
}

void appendbody(std::string_view s, std::string& out) {
    out.reserve(out.size() + s.size() + s.size() / 32 + 2);
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t k = i;
        while (k < n && s[k] == '>') ++k;
        if (n - k >= 5 && std::memcmp(s.data() + k, "From ", 5) == 0) out += '>';
        std::size_t e = i;
        while (e < n && s[e] != '\n' && s[e] != '\x7f') ++e;
        // A CR goes only where it stands before an LF.
        const std::size_t stop = e < n && s[e] == '\n' && e > i && s[e - 1] == '\r' ? e - 1 : e;
        out.append(s.data() + i, stop - i);
        out += '\n';
        i = e + 1;
    }
}

void appendmessage(const Message& m, std::string& out) {
    std::string sender;
    std::int64_t when = 0;
    const std::string header = headerof(m, sender, when);
    out += "From ";
    out += sender;
    out += ' ';
    out += asctimeutc(when);
    out += '\n';
    appendquoted(header, out);
    out += '\n';
    if (m.damaged) {
        out += kDamagedBody;
        out += '\n';
    } else {
        appendbody(m.body, out);
    }
    out += '\n';
}

}  // namespace drombix::cabinet
