// The cleaning filter: raw cabinet bytes in, lines of printable text out.
//
// The filter works on the stream's block in place rather than one getc()
// per byte: a straightforward loop over getc() with aolctl() at every 'A'
// cleaned the 1 GiB benchmark corpus at 0.04 GB/s. Every shortcut below does
// exactly what the byte-by-byte rules do for each byte it passes over; the
// unit tests hold it against a byte-by-byte model on random input.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#define DROMBIX_SSE2 1
#endif

#include "cleaner/cleaner.h"

namespace drombix {

namespace {

// A line longer than this is wrapped at its last space.
constexpr std::size_t kWrapAt = 90;
// The most characters a line may hold before an 'A' iteration stores one
// more: the line end and the terminating zero must still fit in `s`.
constexpr std::size_t kMaxLine = kLineSize - 2;
// The marker test's look-ahead: the 'A' and up to 48 bytes after it.
constexpr std::size_t kLook = 49;
// Every marker begins with these three bytes.
constexpr std::size_t kAolLen = 3;
// An 'A' at p can have a marker in its look-ahead only if an "AOL" starts
// at p + kAolReach or before.
constexpr std::size_t kAolReach = kLook - kAolLen;
// Text is taken in words of this many bytes, at most two per stretch: a
// stretch never exceeds the 91 characters that make a line wrap.
constexpr std::size_t kWord = 64;
constexpr std::size_t kWord2 = 32;
static_assert(kWord + kWord2 > kWrapAt, "two words cover every stretch of text");
static_assert(kWord + kWord2 <= ByteStream::kSlack, "the scans may read that far past the block");

using Byte = unsigned char;

enum Kind : Byte { kText, kA, kBack, kEnd, kRun };

// What the filter does with each byte value.
struct KindTable {
    Byte kind[256];
    constexpr KindTable() : kind() {
        for (int c = 0; c < 256; ++c) {
            kind[c] = c == 'A'                 ? kA
                      : c >= 0x20 && c < 0x7F  ? kText
                      : c == 0x08              ? kBack
                      : c == 0x0A || c == 0x7F ? kEnd
                                               : kRun;
        }
    }
};
constexpr KindTable kKinds;

// Finished lines are gathered, each with its CR LF, in a block of our own,
// and the line being built sits right behind them, so a line end adds two
// bytes and copies nothing. The block goes to the writer in one call when
// it is full: a writer call per line took 30% of the cleaning time on lines
// of 70 characters. The block's last line end is the one the call adds.
constexpr std::size_t kBatch = 64 * 1024;
// Room behind the batch for the line being built: 127 characters, its CR LF,
// and the whole words that copytext() stores past the text.
constexpr std::size_t kBatchRoom = 512;

struct Cleaning {
    explicit Cleaning(TextWriter& w) : out(w), buf(new char[kBatch + kBatchRoom]), line(buf.get()) {}

    TextWriter& out;
    std::unique_ptr<char[]> buf;
    std::size_t done = 0;  // bytes of finished lines in buf
    char* line;            // the line being built: buf + done
    std::size_t j = 0;     // characters in the line
    std::size_t sp = 0;    // 1 + position of the line's last space; 0 when it has none
    int n = 1;             // space flag: a run byte stores a space only while it is 1
};

// Hands the finished lines to the writer and moves the line being built to
// the front of the block.
void flush(Cleaning& st) {
    if (st.done == 0) return;
    st.out.writeline(st.buf.get(), st.done - 2);
    std::memmove(st.buf.get(), st.line, st.j);
    st.done = 0;
    st.line = st.buf.get();
}

// Ends the line after its first k characters with CR LF.
void finishline(Cleaning& st, std::size_t k) {
    st.line[k] = '\r';
    st.line[k + 1] = '\n';
    st.done += k + 2;
    st.line += k + 2;
}

void putspace(Cleaning& st) {
    st.line[st.j++] = ' ';
    st.sp = st.j;
}

void lineend(Cleaning& st) {
    if (st.j == 0) return;
    finishline(st, st.j);
    st.j = 0;
    st.sp = 0;
    if (st.done >= kBatch) flush(st);
}

// Splits at the last space, which is dropped, and carries the rest forward;
// a line without a space is written whole. The carried rest holds no space.
void wrap(Cleaning& st) {
    if (st.sp == 0) {
        // A byte stored after 'A' iterations filled the line to its bound
        // makes it one too long: that character begins the next line.
        const std::size_t k = std::min(st.j, kMaxLine);
        const std::size_t rest = st.j - k;
        std::memmove(st.line + k + 2, st.line + k, rest);
        finishline(st, k);
        st.j = rest;
    } else {
        // The rest moves one byte on, behind the CR LF that replaces the space.
        const std::size_t rest = st.j - st.sp;
        std::memmove(st.line + st.sp + 1, st.line + st.sp, rest);
        finishline(st, st.sp - 1);
        st.j = rest;
        st.sp = 0;
    }
    if (st.done >= kBatch) flush(st);
}

#ifdef DROMBIX_SSE2
// Bit i set for each of the 16 bytes at p that is printable but not 'A' (as
// signed bytes, 0x20..0x7E are the only values above 0x1F and below 0x7F),
// and in `spaces` for each space; the bytes are also stored to dst.
inline unsigned textbits(const Byte* p, char* dst, unsigned& spaces) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), x);
    spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
    const __m128i ok = _mm_andnot_si128(
        _mm_cmpeq_epi8(x, _mm_set1_epi8('A')),
        _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(x, _mm_set1_epi8(0x7F))));
    return static_cast<unsigned>(_mm_movemask_epi8(ok));
}

// The stops (bytes that are not text) and spaces among `w` bytes at p, w a
// multiple of 16; the bytes are stored to dst.
inline std::uint64_t scanword(const Byte* p, char* dst, std::size_t w, std::uint64_t& spaces) {
    std::uint64_t ok = 0;
    spaces = 0;
    for (std::size_t i = 0; i < w; i += 16) {
        unsigned sp;
        ok |= static_cast<std::uint64_t>(textbits(p + i, dst + i, sp)) << i;
        spaces |= static_cast<std::uint64_t>(sp) << i;
    }
    return ~ok;
}

// The number of leading run bytes in p[0..n): as signed bytes, those below
// 0x20 (the bytes from 0x80 up are negative), but not backspace or line
// feed. May read 15 bytes past n.
std::size_t runspan(const Byte* p, std::size_t n) {
    const __m128i sp = _mm_set1_epi8(0x20), bs = _mm_set1_epi8(0x08), lf = _mm_set1_epi8(0x0A);
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i run = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(x, bs), _mm_cmpeq_epi8(x, lf)),
                                             _mm_cmplt_epi8(x, sp));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(run));
        if (bits != 0xFFFF) return std::min(n, i + static_cast<std::size_t>(__builtin_ctz(~bits)));
    }
    return n;
}

// The number of leading 'A' bytes in p[0..n). May read 15 bytes past n.
std::size_t aspan(const Byte* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('A'))));
        if (bits != 0xFFFF) return std::min(n, i + static_cast<std::size_t>(__builtin_ctz(~bits)));
    }
    return n;
}

// The first "AOL" that starts at or after `from` and lies wholly before
// `end`, or `end`. May read 17 bytes past `end`. One pass of whole words: a
// memchr for each 'O' cost a call per 'O' of the base64 text, 12% of the
// cleaning time on the benchmark corpus.
const Byte* findaol(const Byte* from, const Byte* end) {
    const __m128i a = _mm_set1_epi8('A'), o = _mm_set1_epi8('O'), l = _mm_set1_epi8('L');
    for (const Byte* q = from; q + kAolLen <= end; q += 16) {
        const __m128i m = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), a),
                          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1)), o)),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2)), l));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(m));
        if (bits != 0) {
            const Byte* at = q + __builtin_ctz(bits);
            return at + kAolLen <= end ? at : end;
        }
    }
    return end;
}

// The length of the look-ahead of an 'A' at p, with avail bytes left in the
// file's block: at most 49, ending after the first line feed, and cut at the
// first zero byte, where the marker search stops. May read 64 bytes from p.
std::size_t looklen(const Byte* p, std::size_t avail) {
    const std::size_t len = std::min(avail, kLook);
    const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    std::uint64_t stops = 0;
    for (unsigned i = 0; i < 64; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, zero))));
        stops |= static_cast<std::uint64_t>(m) << i;
    }
    stops &= (std::uint64_t{1} << len) - 1;
    if (stops == 0) return len;
    const auto i = static_cast<std::size_t>(__builtin_ctzll(stops));
    return p[i] == '\n' ? i + 1 : i;
}

inline unsigned lowbit(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }
inline unsigned highbit(std::uint64_t x) { return 63u - static_cast<unsigned>(__builtin_clzll(x)); }
#else
inline std::uint64_t scanword(const Byte* p, char* dst, std::size_t w, std::uint64_t& spaces) {
    std::uint64_t stops = 0;
    spaces = 0;
    for (std::size_t i = 0; i < w; ++i) {
        dst[i] = static_cast<char>(p[i]);
        if (kKinds.kind[p[i]] != kText) stops |= std::uint64_t{1} << i;
        if (p[i] == ' ') spaces |= std::uint64_t{1} << i;
    }
    return stops | (w < 64 ? ~std::uint64_t{0} << w : 0);
}

std::size_t runspan(const Byte* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && kKinds.kind[p[i]] == kRun) ++i;
    return i;
}

std::size_t aspan(const Byte* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && p[i] == 'A') ++i;
    return i;
}

const Byte* findaol(const Byte* from, const Byte* end) {
    for (const Byte* q = from; q + kAolLen <= end; ++q) {
        if (q[0] == 'A' && q[1] == 'O' && q[2] == 'L') return q;
    }
    return end;
}

std::size_t looklen(const Byte* p, std::size_t avail) {
    std::size_t len = std::min(avail, kLook);
    if (const void* lf = std::memchr(p, '\n', len)) len = static_cast<std::size_t>(static_cast<const Byte*>(lf) - p) + 1;
    if (const void* nul = std::memchr(p, 0, len)) len = static_cast<std::size_t>(static_cast<const Byte*>(nul) - p);
    return len;
}

inline unsigned lowbit(std::uint64_t x) {
    unsigned i = 0;
    while ((x & 1) == 0) x >>= 1, ++i;
    return i;
}
inline unsigned highbit(std::uint64_t x) {
    unsigned i = 0;
    while (x >>= 1) ++i;
    return i;
}
#endif

// Stops the scan of a word after `lim` bytes (lim <= 64).
inline std::uint64_t limitbit(std::size_t lim) { return lim < 64 ? std::uint64_t{1} << lim : 0; }

// Stores the stretch of text at p, at most `room` bytes and at most `avail`
// (the bytes left in the block), in the line; returns its length. Two words
// at most: the whole stretch, its end and its last space come out of bit
// masks, with no branch per byte. Taking 16 bytes per step with a test
// after each cleaned at 0.60 GB/s, the loop's exit mispredicted in every
// stretch.
std::size_t copytext(Cleaning& st, const Byte* p, std::size_t room, std::size_t avail) {
    const std::size_t lim = std::min(room, avail);
    char* dst = st.line + st.j;
    std::uint64_t spaces;
    std::uint64_t stops = scanword(p, dst, kWord, spaces) | limitbit(std::min(lim, kWord));
    std::size_t k;
    if (stops != 0) {
        k = lowbit(stops);
    } else {
        // 64 bytes of text and room for more: the second word.
        const std::size_t lim2 = std::min(lim - kWord, kWord2);
        std::uint64_t spaces2;
        const std::uint64_t stops2 = scanword(p + kWord, dst + kWord, kWord2, spaces2) | limitbit(lim2);
        const std::size_t k2 = lowbit(stops2);
        const std::uint64_t sp2 = spaces2 & ((std::uint64_t{1} << k2) - 1);
        if (sp2 != 0) {
            st.sp = st.j + kWord + highbit(sp2) + 1;
        } else if (spaces != 0) {
            st.sp = st.j + highbit(spaces) + 1;
        }
        return kWord + k2;
    }
    const std::uint64_t sp = k < 64 ? spaces & ((std::uint64_t{1} << k) - 1) : spaces;
    if (sp != 0) st.sp = st.j + highbit(sp) + 1;
    return k;
}

// The marker test on the block for an 'A' at p, whose look-ahead is
// p[0..avail) or shorter, and the first "AOL" at or after p at `aol`: the
// skip length, or 0. The same rules as aolctl(), and the same table.
std::size_t blockmarker(const Byte* p, const Byte* aol, std::size_t avail) {
    const std::size_t len = looklen(p, avail);
    if (aol + kAolLen > p + len) return 0;
    return markerskip(reinterpret_cast<const char*>(aol), static_cast<std::size_t>(p + len - aol));
}

// The loop over the blocks of `in`; leaves the unfinished line in st.
void cleanblocks(ByteStream& in, Cleaning& st) {
    for (;;) {
        const std::size_t avail = in.fill(kLook);
        if (avail == 0) {
            // The iteration that reads the end-of-file value: a run byte, then
            // the wrap test. A read error ends the loop without it.
            if (in.getc() == ByteStream::kEof && in.error()) return;
            if (st.n == 1) putspace(st);
            st.n = 0;
            if (st.j > kWrapAt) wrap(st);
            return;
        }
        const Byte* const start = in.peek();
        const Byte* const end = start + avail;
        // An 'A' from `safe` on may have a look-ahead that runs past the
        // block; unless the file ends in the block, it waits for the next one.
        const Byte* const safe = avail > kLook ? end - (kLook - 1) : end;
        // The next "AOL" at or after p, found at the first 'A' and again once
        // p has passed it.
        const Byte* aol = start;
        bool aolknown = false;
        const Byte* p = start;
        std::int64_t skipto = -1;
        // The byte kinds are tested in the order of their frequency: text, run
        // bytes (the CR of every CR LF among them), line ends, 'A'.
        while (p < end) {
            const Byte c = *p;
            const Byte kind = kKinds.kind[c];
            if (kind == kText) {
                if (st.j <= kWrapAt) {
                    // Only the byte that makes the line 91 long can wrap it.
                    const std::size_t k = copytext(st, p, kWrapAt + 1 - st.j, static_cast<std::size_t>(end - p));
                    st.j += k;
                    p += k;
                } else {
                    st.line[st.j++] = static_cast<char>(c);
                    if (c == ' ') st.sp = st.j;
                    ++p;
                }
                st.n = 1;
                if (st.j > kWrapAt) wrap(st);
                continue;
            }
            if (kind == kRun) {
                if (st.n == 1) {
                    putspace(st);
                    st.n = 0;
                    ++p;
                } else if (st.j <= kWrapAt) {
                    // With the flag at 0 and no wrap due, a run byte does nothing.
                    p += runspan(p, static_cast<std::size_t>(end - p));
                } else {
                    ++p;
                }
                if (st.j > kWrapAt) wrap(st);
                continue;
            }
            if (kind == kEnd) {
                // Leaves the line empty, so no wrap is due.
                lineend(st);
                ++p;
                continue;
            }
            if (kind == kBack) {
                st.line[st.j++] = static_cast<char>(c);
                ++p;
                if (st.j > kWrapAt) wrap(st);
                continue;
            }
            // An 'A'; no wrap test follows it.
            if (p >= safe) break;
            if (!aolknown || aol < p) {
                aol = findaol(p, end);
                aolknown = true;
            }
            if (aol > p + kAolReach) {
                // No 'A' before aol - 46 has a marker in its look-ahead:
                // store the run of them at once.
                const Byte* stop = std::min(aol - kAolReach, safe);
                std::size_t k = aspan(p, static_cast<std::size_t>(stop - p));
                while (k > 0) {
                    if (st.j >= kMaxLine) wrap(st);
                    const std::size_t m = std::min(k, kMaxLine - st.j);
                    std::memset(st.line + st.j, 'A', m);
                    st.j += m;
                    p += m;
                    k -= m;
                }
                continue;
            }
            if (st.j >= kMaxLine) wrap(st);
            const std::size_t skip = blockmarker(p, aol, static_cast<std::size_t>(end - p));
            if (skip == 0) {
                st.line[st.j++] = 'A';
                ++p;
                continue;
            }
            putspace(st);
            if (skip <= static_cast<std::size_t>(end - p)) {
                p += skip;
                continue;
            }
            // The skip leaves the block (or the file): reposition.
            skipto = in.tell() + (p - start) + static_cast<std::int64_t>(skip);
            p = end;
        }
        in.advance(static_cast<std::size_t>(p - start));
        if (skipto >= 0) in.seek(skipto);
        if (in.error()) return;
    }
}

}  // namespace

void cleanfile(ByteStream& in, TextWriter& out, LineBuf& s) {
    Cleaning st(out);
    cleanblocks(in, st);
    flush(st);
    // `s` ends as the byte-by-byte filter leaves it: the unfinished line,
    // then zero bytes.
    const std::size_t j = std::min(st.j, sizeof s.s - 1);
    std::memcpy(s.s, st.line, j);
    std::memset(s.s + j, 0, sizeof s.s - j);
}

}  // namespace drombix
