#include "cabinet/mbox.h"

#include <cstring>

#include "cabinet/dates.h"

namespace drombix::cabinet {

void appendquoted(std::string_view text, std::string& out) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        const std::size_t end = eol == std::string_view::npos ? text.size() : eol + 1;
        std::size_t k = pos;
        while (k < end && text[k] == '>') ++k;
        // Lines already quoted are quoted again, so that a reader can undo it by taking one '>'
        // off: "From x" becomes ">From x", and ">From x" becomes ">>From x".
        if (text.substr(k, 5) == "From ") out += '>';
        out.append(text.data() + pos, end - pos);
        pos = end;
    }
}

void appendbody(std::string_view s, std::string& out) {
    // The spare 1/32 leaves room for added '>' characters, and the 2 for a last line end. It is
    // only an estimate; the string still grows if more is needed.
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
        // Steps over the line end, or past n after an unended last line. A body that ends in LF
        // therefore gets no extra empty line here.
        i = e + 1;
    }
}

void MboxExport::begin(const MailItem& m, MessageOut& out) const {
    out.text += "From ";
    out.text += m.sender;
    out.text += ' ';
    out.text += asctimeutc(m.when);
    out.text += '\n';
    appendquoted(m.header, out.text);
    out.text += '\n';
}

// A line may run from one piece into the next: the quoting keeps what it
// needs of one to go on with the next.
void MboxExport::body(const MailItem&, std::string_view piece, MessageOut& out) const {
    out.quote.feed(piece, out.text);
}

void MboxExport::end(const MailItem& m, MessageOut& out) const {
    if (m.damaged) {
        out.text += kDamagedBody;
        out.text += '\n';
    } else {
        out.quote.end(out.text);
    }
    out.text += '\n';
}

void MboxExport::flushbody(const MailItem&, MessageOut& made) {
    out_.write(made.text.data(), made.text.size());
    made.text.clear();
}

void MboxExport::take(const MailItem&, MessageOut& made) {
    out_.write(made.text.data(), made.text.size());
    made.text.clear();
    made.text.shrink_to_fit();
}

}  // namespace drombix::cabinet
