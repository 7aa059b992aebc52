// Small helpers shared by the two extraction passes.
#pragma once

#include <iosfwd>
#include <cstring>
#include <string>
#include <string_view>

#include "drombix.h"
#include "extract/passes.h"
#include "platform/textfile.h"

namespace drombix {

/// ASCII-only lower-casing: no locale has a say.
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Writes the parts side by side, then a line end, in one piece of the
/// writer's room: the list writers' lines, a million of them for a list of
/// 1 000 000 names, took 0.13 s a list as four writes each. No part may
/// hold a '\n'; at most TextWriter::kMaxRoom bytes in all.
inline void putline(TextWriter& w, std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
    const std::size_t n = a.size() + b.size() + c.size() + d.size() + 2;
    char* p = w.space(n);
    for (const std::string_view part : {a, b, c, d}) {
        std::memcpy(p, part.data(), part.size());
        p += part.size();
    }
    p[0] = '\r';
    p[1] = '\n';
    w.commit(n);
}

/// Whether putline may write parts of `n` bytes in all, `text` among them
/// written as text: it holds no '\n' to turn into CR LF.
inline bool plainline(std::size_t n, std::string_view text) {
    return n + 2 <= TextWriter::kMaxRoom && text.find('\n') == std::string_view::npos;
}

/// Writes the address list to the open address file, and the summary when verbose.
void writeemail(const PassInput& in, const DomainList& dom, TextWriter& em, std::ostream& con);
/// Writes the page list to the open bookmark file, and the summary when verbose.
void writebook(const PassInput& in, const DomainList& udom, TextWriter& bk, std::ostream& con);

}  // namespace drombix
