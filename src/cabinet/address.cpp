#include "cabinet/address.h"

#include <cctype>

namespace drombix::cabinet {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

bool parsemailbox(std::string_view e, Mailbox& mb) {
    std::string name;
    std::string addr;
    std::string comment;
    std::string plain;
    bool inangle = false;
    bool hadangle = false;
    bool inquote = false;
    int depth = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const char c = e[i];
        if (inquote) {
            if (c == '\\' && i + 1 < e.size()) {
                name += e[++i];
            } else if (c == '"') {
                inquote = false;
            } else {
                name += c;
            }
        } else if (depth > 0) {
            if (c == '(') ++depth;
            if (c == ')') --depth;
            if (depth > 0) comment += c;
        } else if (inangle) {
            if (c == '>') {
                inangle = false;
            } else {
                addr += c;
            }
        } else if (c == '"') {
            inquote = true;
        } else if (c == '(') {
            depth = 1;
        } else if (c == '<' && !hadangle) {
            inangle = true;
            hadangle = true;
        } else {
            plain += c;
            name += c;
        }
    }
    if (hadangle) {
        mb.address = trim(addr);
        mb.name = trim(name);
    } else {
        mb.address = trim(plain);
        mb.name = trim(comment);
    }
    if (mb.address.find('@') == std::string::npos) return false;
    for (const char c : mb.address) {
        if (blank(c) || c == '<' || c == '>' || c == '"') return false;
    }
    // A display name that is the address itself says nothing more.
    if (lowercase(mb.name) == lowercase(mb.address)) mb.name.clear();
    return true;
}

std::string lowercase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::vector<Mailbox> parseaddresses(std::string_view list) {
    std::vector<Mailbox> out;
    std::size_t start = 0;
    bool inquote = false;
    bool inangle = false;
    int depth = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        const bool end = i == list.size();
        const char c = end ? ',' : list[i];
        if (!end && inquote) {
            if (c == '\\') ++i;
            else if (c == '"') inquote = false;
            continue;
        }
        if (!end && depth > 0) {
            if (c == '(') ++depth;
            if (c == ')') --depth;
            continue;
        }
        if (c == '"') inquote = true;
        else if (c == '(') depth = 1;
        else if (c == '<') inangle = true;
        else if (c == '>') inangle = false;
        else if ((c == ',' || c == ';' || c == '\n' || c == '\r' || c == '\x7f') && (!inangle || end)) {
            Mailbox mb;
            if (i > start && parsemailbox(list.substr(start, i - start), mb)) out.push_back(std::move(mb));
            start = i + 1;
            inangle = false;
            inquote = false;
            depth = 0;
        }
    }
    return out;
}

std::string senderaddress(std::string_view from) {
    const std::vector<Mailbox> all = parseaddresses(from);
    return all.empty() ? std::string("-") : all.front().address;
}

bool headerfield(std::string_view header, std::string_view name, std::string& value) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t eol = header.find('\n', pos);
        if (eol == std::string_view::npos) eol = header.size();
        const std::string_view line = header.substr(pos, eol - pos);
        // The length test comes first so that line[name.size()] exists. The colon must follow the
        // name directly, which keeps "To" from matching a longer field name that begins with it.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            lowercase(line.substr(0, name.size())) == lowercase(name)) {
            value = std::string(line.substr(name.size() + 1));
            // Continuation lines begin with a blank.
            std::size_t next = eol + 1;
            while (next < header.size() && (header[next] == ' ' || header[next] == '\t')) {
                std::size_t e2 = header.find('\n', next);
                if (e2 == std::string_view::npos) e2 = header.size();
                // The line end is dropped but the blank that starts the continuation stays, so the
                // joined words remain apart.
                value += header.substr(next, e2 - next);
                next = e2 + 1;
            }
            value = trim(value);
            return true;
        }
        pos = eol + 1;
    }
    return false;
}

}  // namespace drombix::cabinet
