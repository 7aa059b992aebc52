#include "extract/outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "drombix.h"
#include "extract/scanners.h"
#include "extract/scanruns.h"
#include "platform/ioerror.h"
#include "machinery/fasttext.h"

namespace drombix {

namespace {
// The rows, in the order a run makes their files.
constexpr OutputRow kRows[] = {
    {NameKind::email, {"@", 0}, scanemailline<ListBuilder>, writeemail, "email addresses"},
    {NameKind::page, {"http://", 4}, scanbookline<ListBuilder>, writebook, "web pages"},
};
static_assert(sizeof kRows / sizeof kRows[0] == kOutputs, "kOutputs counts the rows");
}  // namespace

const std::array<OutputRow, kOutputs>& outputrows() {
    static const std::array<OutputRow, kOutputs> rows = [] {
        std::array<OutputRow, kOutputs> a{};
        for (std::size_t i = 0; i < kOutputs; ++i) a[i] = kRows[i];
        return a;
    }();
    return rows;
}

namespace {

// The line of `text` (whole lines) that holds p: from after the last LF
// before p to its CR.
void linearound(const char* text, const char* p, const char* end, const char*& b, const char*& e) {
    b = p;
#ifdef DROMBIX_SCAN_SSE2
    // Sixteen bytes a step: a byte at a time, the walk's end was a branch
    // mispredicted on nearly every line. A line feed found ends the walk
    // below at once.
    while (b - text >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b - 16));
        const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
        if (lf != 0) {
            b = b - 16 + (32 - __builtin_clz(lf));
            break;
        }
        b -= 16;
    }
#endif
    while (b > text && b[-1] != '\n') --b;
    e = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    if (e == nullptr) e = end;
}

// Whether the needle stands at p: a byte at a time, most candidates fail
// at the first, and a call of memcmp for each of them cost more.
bool needleat(const char* p, std::string_view needle) {
    for (const char c : needle) {
        if (*p++ != c) return false;
    }
    return true;
}

// The line as the reader hands it back: its characters, a line feed, a NUL.
// Cleaned lines never exceed 126 characters; a longer one would be cut as a
// 128-byte read cuts it.
void takeline(LineBuf& s, const char* b, const char* e, const char* end) {
    const std::size_t n = std::min(static_cast<std::size_t>(e - b), kLineSize - 2);
    // A copy of a known length is a few vector moves; one of the line's own
    // length was a string instruction with its start-up cost on every line.
    if (static_cast<std::size_t>(end - b) >= kLineSize) {
        std::memcpy(s.s, b, kLineSize);
    } else {
        std::memcpy(s.s, b, n);
    }
    s.s[n] = '\n';
    s.s[n + 1] = '\0';
}

}  // namespace

// Only the lines that can hold a find are scanned: the text is searched for
// the test's key byte, and the needle checked around it.
void scanlines(const OutputRow& row, const char* text, std::size_t size, DomainList& list) {
    const std::string_view needle = row.test.needle;
    const std::size_t key = row.test.key;
    const std::size_t after = needle.size() - key;  // the key byte and what follows it
    const char* const end = text + size;
    const char* q = text;
    LineBuf s;
    ListBuilder builder(list);
    while (q < end) {
        const auto* c = static_cast<const char*>(std::memchr(q, needle[key], static_cast<std::size_t>(end - q)));
        if (c == nullptr) return;
        if (static_cast<std::size_t>(c - text) < key || static_cast<std::size_t>(end - c) < after ||
            !needleat(c - key, needle)) {
            q = c + 1;
            continue;
        }
        const char* b;
        const char* e;
        linearound(text, c, end, b, e);
        takeline(s, b, e, end);
        row.scan(s.s, builder, nullptr);
        q = e == end ? end : e + 2;
    }
}

std::size_t countmarks(const OutputRow& row, const char* text, std::size_t size) {
    const std::string_view needle = row.test.needle;
    const std::size_t key = row.test.key;
    const std::size_t after = needle.size() - key;
    const char* const end = text + size;
    std::size_t marks = 0;
    for (const char* q = text; q < end;) {
        const auto* c = static_cast<const char*>(std::memchr(q, needle[key], static_cast<std::size_t>(end - q)));
        if (c == nullptr) break;
        if (static_cast<std::size_t>(c - text) >= key && static_cast<std::size_t>(end - c) >= after &&
            needleat(c - key, needle)) {
            ++marks;
        }
        q = c + 1;
    }
    return marks;
}

std::unique_ptr<DomainList> extractlist(const OutputRow& row, std::string_view stage, const PassInput& in,
                                        TextReader& reader, std::unique_ptr<DomainList> live, TextWriter& w,
                                        TextOut& con, const ListCounts* written) {
    con << '\n' << stage << w.path() << '\n';
    // The stage line reaches the console as the stage begins.
    con.flush();
    if (live == nullptr) reader.rewind();

    std::unique_ptr<DomainList> list = std::move(live);
    const bool readback = list == nullptr;
    if (readback) {
        list = std::make_unique<DomainList>(row.kind);
        TextOut* trace = in.verbose ? &con : nullptr;
        LineBuf s;
        ListBuilder builder(*list);
        while (reader.getline(s.s, sizeof s.s)) row.scan(s.s, builder, trace);
    }
    ListCounts n;
    if (written != nullptr && !readback) {
        n = *written;
        FastText(w).keep();
    } else {
        n = row.write(*list, w);
    }
    if (in.verbose) {
        con << "The file " << in.outfylnm << " contains " << n.domains << " unique domains and " << n.names
            << " unique " << row.word << ".\n";
    }
    w.close();
    if (readback) list.reset();
    return list;
}

}  // namespace drombix
