// Small helpers shared by the line scanners and the list writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drombix.h"
#include "extract/domlist.h"
#include "machinery/fasttext.h"
#include "machinery/prefetch.h"
#include "platform/textwriter.h"

namespace drombix {

/// ASCII-only lower-casing: no locale has a say.
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Writes the parts side by side, then a line end, in one piece of the
/// writer's room, one call a line rather than four. No part may hold a
/// '\n'; at most FastText::kMaxRoom bytes in all.
inline void putline(TextWriter& writer, std::string_view a, std::string_view b, std::string_view c,
                    std::string_view d) {
    FastText w(writer);
    const std::size_t n = a.size() + b.size() + c.size() + d.size() + 2;
    char* p = w.space(n);
    for (const std::string_view part : {a, b, c, d}) {
        if (part.empty()) continue;  // an empty part may have no data at all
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
    return n + 2 <= FastText::kMaxRoom && text.find('\n') == std::string_view::npos;
}

/// Calls `f` on each name record of the domain `d`, at position `pos` of
/// `list`, in list order. The records of a domain lie all over the list's
/// memory, in the order the pairs came: through the list's own table of
/// them (domains of many names), or the first names of the domains a few
/// places on (the others), the records ahead are fetched while one is
/// written, so that a list of many names is not written at the pace of one
/// cache miss a record.
template <typename F>
void eachname(const DomainList& list, std::size_t pos, const domain* d, F&& f) {
    ListBuilder::walkahead(list, pos);
    const std::vector<std::uint32_t>* v = list.names(pos);
    if (v == nullptr) {
        for (const local* l = d->loc; l != nullptr; l = l->nxt) f(*l);
        return;
    }
    constexpr std::size_t kAhead = 8;
    const std::size_t n = v->size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) prefetch(&list.record((*v)[i + kAhead]));
        f(list.record((*v)[i]));
    }
}

}  // namespace drombix
