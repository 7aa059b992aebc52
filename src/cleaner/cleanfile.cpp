// The cleaning filter: raw cabinet bytes in, lines of printable text out.
//
// The filter works on the stream's block in place rather than one getc()
// per byte: a straightforward loop over getc() with the marker test at
// every 'A' cleaned the 1 GiB benchmark corpus at 0.04 GB/s. Every shortcut below does
// exactly what the byte-by-byte rules do for each byte it passes over; the
// unit tests hold it against a byte-by-byte model on random input, with
// and without the x86 vector paths.
#include <algorithm>
#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64 processor; DROMBIX_NO_SIMD builds the plain
// code, which other processors use, for its tests.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(DROMBIX_NO_SIMD)
#include <emmintrin.h>
#include <tmmintrin.h>
#define DROMBIX_SSE2 1
#endif

#include "cleaner/cleaner.h"
#include "cleaner/markers.h"

namespace drombix {

namespace {

// A line longer than this is wrapped at its last space.
constexpr std::size_t kWrapAt = 90;
// The most characters a line may hold before an 'A' iteration stores one
// more: the line end and the terminating zero must still fit in `s`.
constexpr std::size_t kMaxLine = kLineSize - 2;
// Every marker begins with "AOL".
constexpr std::size_t kAolLen = kMarkerStart.size();
// An 'A' at p can have a marker in its look-ahead only if an "AOL" starts
// at p + kAolReach or before.
constexpr std::size_t kAolReach = kLook - kAolLen;
// Text is taken in two words, of 64 and 32 bytes: a stretch of text never
// exceeds the 91 characters that make a line wrap.
constexpr std::size_t kWord = 64;
constexpr std::size_t kWord2 = 32;
static_assert(kWord + kWord2 > kWrapAt, "two words cover every stretch of text");
static_assert(kWord + kWord2 <= ByteStream::kSlack, "the scans may read that far past the block");
// Text and run bytes mixed are taken in chunks of this many bytes.
constexpr std::size_t kChunk = 16;

using Byte = unsigned char;

// Text and run bytes first: a chunk takes every kind up to kRun.
enum Kind : Byte { kText, kRun, kA, kBack, kEnd };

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

// Finished lines are gathered, each with its CR LF, in the writer's own
// buffer, and the line being built sits right behind them, so a line end
// adds two bytes and copies nothing. Every kBatch bytes they are committed
// to the writer: a writer call per line took 30% of the cleaning time on
// lines of 70 characters, and copying batches of our own into the writer's
// buffer another 9% of a run.
constexpr std::size_t kBatch = 64 * 1024;
// Room behind the batch for the line being built: 127 characters, its CR LF,
// and the whole words that may be stored past the text.
constexpr std::size_t kBatchRoom = 512;
static_assert(kBatch + kBatchRoom <= TextWriter::kMaxRoom, "the writer has room for a batch");

struct Cleaning {
    explicit Cleaning(TextWriter& w, bool vector) : out(w), line(w.space(kBatch + kBatchRoom)) {
#ifdef DROMBIX_SSE2
        ssse3 = vector && __builtin_cpu_supports("ssse3");
#else
        (void)vector;
#endif
    }

    TextWriter& out;
    std::size_t done = 0;  // bytes of finished lines not yet committed
    char* line;            // the line being built, behind them
    std::size_t j = 0;     // characters in the line
    unsigned n = 1;        // space flag: a run byte stores a space only while it is 1
    bool ssse3 = false;    // the processor has SSSE3's byte shuffle
};

// Hands the finished lines to the writer; the line being built moves only
// when the writer's room goes on in another buffer.
void flush(Cleaning& st) {
    if (st.done == 0) return;
    st.out.commit(st.done);
    st.done = 0;
    char* room = st.out.space(kBatch + kBatchRoom);
    if (room != st.line) std::memmove(room, st.line, st.j);
    st.line = room;
}

// Ends the line after its first k characters with CR LF.
void finishline(Cleaning& st, std::size_t k) {
    st.line[k] = '\r';
    st.line[k + 1] = '\n';
    st.done += k + 2;
    st.line += k + 2;
}

void lineend(Cleaning& st) {
    if (st.j == 0) return;
    finishline(st, st.j);
    st.j = 0;
    if (st.done >= kBatch) flush(st);
}

#ifdef DROMBIX_SSE2
// 1 + the place of the last space in line[0..j), 0 when there is none.
inline std::size_t lastspace(const char* line, std::size_t j) {
    for (std::size_t e = j; e > 0;) {
        const std::size_t b = e > 16 ? e - 16 : 0;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + b));
        auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
        bits &= (1u << (e - b)) - 1;
        if (bits != 0) return b + 32 - static_cast<std::size_t>(__builtin_clz(bits));
        e = b;
    }
    return 0;
}

// Moves `rest` bytes at p one place on; one load and store for the common
// short rest (a word) in place of a library call.
inline void moveup(char* p, std::size_t rest) {
    if (rest <= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    } else {
        std::memmove(p + 1, p, rest);
    }
}
#else
inline std::size_t lastspace(const char* line, std::size_t j) {
    while (j > 0 && line[j - 1] != ' ') --j;
    return j;
}

inline void moveup(char* p, std::size_t rest) { std::memmove(p + 1, p, rest); }
#endif

// Splits at the last space, which is dropped, and carries the rest forward;
// a line without a space is written whole. The space is looked for only
// here, from the end: wraps are rare next to the bytes stored, and the
// space is mostly a word away.
void wrap(Cleaning& st) {
    char* line = st.line;
    const std::size_t k = lastspace(line, st.j);
    if (k == 0) {
        // A byte stored after 'A' iterations filled the line to its bound
        // makes it one too long: that character begins the next line.
        const std::size_t whole = std::min(st.j, kMaxLine);
        const std::size_t rest = st.j - whole;
        std::memmove(line + whole + 2, line + whole, rest);
        finishline(st, whole);
        st.j = rest;
    } else {
        // The rest moves one byte on, behind the CR LF that replaces the space.
        const std::size_t rest = st.j - k;
        moveup(line + k, rest);
        finishline(st, k - 1);
        st.j = rest;
    }
    if (st.done >= kBatch) flush(st);
}

// Text and run bytes one at a time, with the wrap test after each; for the
// chunks in which the line wraps.
void plainbytes(Cleaning& st, const Byte* p, std::size_t m) {
    for (std::size_t i = 0; i < m; ++i) {
        const Byte c = p[i];
        if (kKinds.kind[c] == kText) {
            st.line[st.j++] = static_cast<char>(c);
            st.n = 1;
        } else {
            if (st.n == 1) st.line[st.j++] = ' ';
            st.n = 0;
        }
        if (st.j > kWrapAt) wrap(st);
    }
}

// Bit `lim` alone (none when lim >= 64), without a branch.
inline std::uint64_t limitbit(std::size_t lim) {
    return (std::uint64_t{1} << (lim & 63)) & (0 - static_cast<std::uint64_t>(lim < 64));
}

#ifdef DROMBIX_SSE2
// A lane of 0xFF for each of the 16 bytes of x that is printable but not
// 'A': moved down by 0x60, the printable bytes are the only ones below -33
// as signed bytes.
inline __m128i istext(__m128i x) {
    const __m128i printable = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(0x60)), _mm_set1_epi8(-33));
    return _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('A')), printable);
}

inline unsigned lowbit(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }

// The bytes that are not text among `w` (a multiple of 16) at p, as bits;
// the bytes are also stored to dst.
inline std::uint64_t textstops(const Byte* p, char* dst, std::size_t w) {
    std::uint64_t ok = 0;
    for (std::size_t i = 0; i < w; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), x);
        ok |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(istext(x)))) << i;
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

// Bits set in each byte value.
struct BitCounts {
    Byte count[256];
    constexpr BitCounts() : count() {
        for (int i = 0; i < 256; ++i) {
            for (int b = 0; b < 8; ++b) count[i] = static_cast<Byte>(count[i] + (i >> b & 1));
        }
    }
};
constexpr BitCounts kBits;
inline unsigned bitcount16(unsigned m) { return kBits.count[m & 0xFF] + kBits.count[m >> 8]; }

// The shuffle that gathers the bytes of an 8-bit mask at the front, in
// order, for each mask; the rest of each shuffle picks nothing.
struct Gathers {
    Byte index[256][16];
    constexpr Gathers() : index() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int i = 0; i < 8; ++i) {
                if ((m >> i & 1) != 0) index[m][k++] = static_cast<Byte>(i);
            }
            while (k < 16) index[m][k++] = 0x80;
        }
    }
};
constexpr Gathers kGathers;

// The place of the r-th bit set (from 0) in each byte value.
struct Selects {
    Byte index[256][8];
    constexpr Selects() : index() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int i = 0; i < 8; ++i) {
                if ((m >> i & 1) != 0) index[m][k++] = static_cast<Byte>(i);
            }
        }
    }
};
constexpr Selects kSelects;

// Stores the bytes of o that `keep` selects to dst, in order (16 bytes of
// room). One shuffle per half, in place of the byte-by-byte loop below on
// processors that have it.
__attribute__((target("ssse3"))) void gathershuffle(char* dst, __m128i o, unsigned keep) {
    const unsigned lo = keep & 0xFF, hi = keep >> 8;
    const __m128i glo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGathers.index[lo]));
    // The picks of "nothing" become 0x88 and still pick nothing.
    const __m128i ghi = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kGathers.index[hi])),
                                     _mm_set1_epi8(8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(o, glo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + kBits.count[lo]), _mm_shuffle_epi8(o, ghi));
}

void gatherloop(char* dst, __m128i o, unsigned keep) {
    alignas(16) Byte ob[kChunk];
    _mm_store_si128(reinterpret_cast<__m128i*>(ob), o);
    for (unsigned k = keep; k != 0; k &= k - 1) *dst++ = static_cast<char>(ob[__builtin_ctz(k)]);
}

// Takes the text and run bytes at the front of the 16 at p (of which avail
// are in the block) with the line holding at most 90 characters; returns
// how many, 0 when p holds another kind. With a bit per byte, a run byte is
// stored, as a space, where the byte before it is text (or the flag is 1
// for the first), every text byte is stored, and the flag ends as the last
// byte was text or not, with no branch per byte (see bench/RESULTS.md).
std::size_t chunk(Cleaning& st, const Byte* p, std::size_t avail) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i textv = istext(x);
    const __m128i stopv = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('A')), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x08))),
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x0A)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F))));
    const unsigned limit = avail < kChunk ? 1u << avail : 0;
    const auto m = static_cast<unsigned>(
        __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(stopv)) | limit | 0x10000u));
    if (m == 0) return 0;
    const unsigned valid = (1u << m) - 1;
    const unsigned text = static_cast<unsigned>(_mm_movemask_epi8(textv)) & valid;
    const unsigned keep = (text | text << 1 | st.n) & valid;
    const __m128i o = _mm_or_si128(_mm_and_si128(textv, x), _mm_andnot_si128(textv, _mm_set1_epi8(' ')));
    char* dst = st.line + st.j;
    const unsigned count = bitcount16(keep);
    if (st.j + count > kWrapAt) {
        // The line wraps after the byte that stores its 91st character: the
        // chunk is taken up to that byte, and the rest is left for the next.
        const unsigned r = static_cast<unsigned>(kWrapAt - st.j);
        const unsigned lo = keep & 0xFF, inlo = kBits.count[lo];
        const unsigned q = r < inlo ? kSelects.index[lo][r] : 8u + kSelects.index[keep >> 8][r - inlo];
        const unsigned upto = (2u << q) - 1;
        const unsigned kept = keep & upto;
        if (kept == upto) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), o);
        } else if (st.ssse3) {
            gathershuffle(dst, o, kept);
        } else {
            gatherloop(dst, o, kept);
        }
        st.j = kWrapAt + 1;
        st.n = text >> q & 1;
        wrap(st);
        return q + 1;
    }
    if (keep == valid) {
        // Nothing dropped (text, or single run bytes after text such as the
        // CR of a CR LF): the chunk as it is.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), o);
    } else if (st.ssse3) {
        gathershuffle(dst, o, keep);
    } else {
        gatherloop(dst, o, keep);
    }
    st.j += count;
    st.n = text >> (m - 1) & 1;
    return m;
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

// Bit i set where "AOL" starts at q + i, for 16 places. Reads 18 bytes.
inline unsigned aolbits(const Byte* q) {
    const __m128i m = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), _mm_set1_epi8('A')),
                      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1)), _mm_set1_epi8('O'))),
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2)), _mm_set1_epi8('L')));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}

// The first "AOL" that starts at or after `from` and lies wholly before
// `end`, or `end`. May read 17 bytes past `end`. One pass of whole words,
// with no call per 'O' of the base64 text.
const Byte* findaol(const Byte* from, const Byte* end) {
    for (const Byte* q = from; q + kAolLen <= end; q += 16) {
        const unsigned bits = aolbits(q);
        if (bits != 0) {
            const Byte* at = q + __builtin_ctz(bits);
            return at + kAolLen <= end ? at : end;
        }
    }
    return end;
}

// The places in p[0..64) where "AOL" starts. Reads 66 bytes.
inline std::uint64_t aolplaces(const Byte* p) {
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 64; i += 16) bits |= static_cast<std::uint64_t>(aolbits(p + i)) << i;
    return bits;
}

// The length of the look-ahead of an 'A' at p, with avail bytes left in the
// file's block: at most 49, ending after the first line feed, and cut at the
// first zero byte, where the marker search stops. Reads 64 bytes.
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
#else
inline unsigned lowbit(std::uint64_t x) {
    unsigned i = 0;
    while ((x & 1) == 0) x >>= 1, ++i;
    return i;
}

inline std::uint64_t textstops(const Byte* p, char* dst, std::size_t w) {
    std::uint64_t stops = 0;
    for (std::size_t i = 0; i < w; ++i) {
        dst[i] = static_cast<char>(p[i]);
        if (kKinds.kind[p[i]] != kText) stops |= std::uint64_t{1} << i;
    }
    return stops | (w < 64 ? ~std::uint64_t{0} << w : 0);
}

std::size_t runspan(const Byte* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && kKinds.kind[p[i]] == kRun) ++i;
    return i;
}

std::size_t chunk(Cleaning& st, const Byte* p, std::size_t avail) {
    std::size_t m = 0;
    while (m < avail && m < kChunk && kKinds.kind[p[m]] <= kRun) ++m;
    plainbytes(st, p, m);
    return m;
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

inline std::uint64_t aolplaces(const Byte* p) {
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 64; ++i) {
        if (p[i] == 'A' && p[i + 1] == 'O' && p[i + 2] == 'L') bits |= std::uint64_t{1} << i;
    }
    return bits;
}

std::size_t looklen(const Byte* p, std::size_t avail) {
    std::size_t len = std::min(avail, kLook);
    if (const void* lf = std::memchr(p, '\n', len)) len = static_cast<std::size_t>(static_cast<const Byte*>(lf) - p) + 1;
    if (const void* nul = std::memchr(p, 0, len)) len = static_cast<std::size_t>(static_cast<const Byte*>(nul) - p);
    return len;
}
#endif

// Stores the stretch of text at p, at most `room` bytes and at most `avail`
// (the bytes left in the block), in the line; returns its length. Both
// words are always scanned and the stretch's end comes out of the bit
// masks, so no branch depends on the text.
std::size_t copytext(Cleaning& st, const Byte* p, std::size_t room, std::size_t avail) {
    const std::size_t lim = std::min(room, avail);
    char* dst = st.line + st.j;
    const std::uint64_t st0 = textstops(p, dst, kWord) | limitbit(lim);
    const std::uint64_t st1 = textstops(p + kWord, dst + kWord, kWord2) | limitbit(lim - std::min(lim, kWord));
    // The second word counts only when the first has no stop; a mask, as
    // the compiler made a branch of a condition here and it mispredicted in
    // a third of the stretches.
    const std::uint64_t second = 0 - static_cast<std::uint64_t>(st0 == 0);
    return (kWord & second) + lowbit(st0 | (st1 & second));
}

// The marker test on the block for an 'A' at p, whose look-ahead is
// p[0..avail) or shorter: the skip length, or 0. The places of "AOL" come
// from a bit mask, since a marker can start only there; each place is
// tested for the markers before the best one found so far.
std::size_t blockmarker(const Byte* p, std::size_t avail) {
    const std::size_t len = looklen(p, avail);
    if (len < 4) return 0;
    // The places with room for the shortest marker.
    std::uint64_t places = aolplaces(p) & ((std::uint64_t{1} << (len - 3)) - 1);
    std::size_t best = 0;           // the skip of the best marker found
    std::size_t rank = kMarkerCount;  // its place in the table
    for (; places != 0 && rank > 0; places &= places - 1) {
        const std::size_t at = lowbit(places);
        const Byte* q = p + at;
        const std::size_t room = len - at;
        for (std::size_t m = 0; m < rank; ++m) {
            const std::string_view text = kMarkers[m].text;
            if (text.size() <= room && std::memcmp(q, text.data(), text.size()) == 0) {
                best = kMarkers[m].skip;
                rank = m;
                break;
            }
        }
    }
    return best;
}

// The loop over the blocks of `in`; leaves the unfinished line in st.
void cleanblocks(ByteStream& in, Cleaning& st) {
    for (;;) {
        const std::size_t avail = in.fill(kLook);
        if (avail == 0) {
            // The iteration that reads the end-of-file value: a run byte, then
            // the wrap test. A read error ends the loop without it.
            if (in.getc() == ByteStream::kEof && in.error()) return;
            if (st.n == 1) st.line[st.j++] = ' ';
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
        while (p < end) {
            const Byte c = *p;
            const Byte kind = kKinds.kind[c];
            if (kind == kText) {
                if (st.j > kWrapAt) {
                    // A line made long by 'A' iterations.
                    plainbytes(st, p, 1);
                    ++p;
                    continue;
                }
                // Only the byte that makes the line 91 long can wrap it.
                const std::size_t k = copytext(st, p, kWrapAt + 1 - st.j, static_cast<std::size_t>(end - p));
                st.j += k;
                p += k;
                st.n = 1;
                if (st.j > kWrapAt) {
                    wrap(st);
                    continue;
                }
                // Most text lines end with CR LF: the CR, a run byte, stores a
                // space and clears the flag; a wrap it causes splits at that
                // space; the LF ends the line.
                if (p + 1 < end && p[0] == '\r' && p[1] == '\n') {
                    st.line[st.j++] = ' ';
                    st.n = 0;
                    if (st.j > kWrapAt) wrap(st);
                    lineend(st);
                    p += 2;
                }
                continue;
            }
            if (kind == kRun) {
                if (st.j > kWrapAt) {
                    plainbytes(st, p, 1);
                    ++p;
                } else if (st.n == 0) {
                    // With the flag at 0 and no wrap due, a run byte does nothing.
                    p += runspan(p, static_cast<std::size_t>(end - p));
                } else {
                    // Text and run bytes mixed, as in binary records, chunk
                    // by chunk up to a byte of another kind.
                    std::size_t m;
                    do {
                        m = chunk(st, p, static_cast<std::size_t>(end - p));
                        p += m;
                    } while (m != 0 && p < end && st.j <= kWrapAt);
                }
                continue;
            }
            if (kind == kEnd) {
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
            const std::size_t skip = blockmarker(p, static_cast<std::size_t>(end - p));
            if (skip == 0) {
                st.line[st.j++] = 'A';
                ++p;
                continue;
            }
            st.line[st.j++] = ' ';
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

void cleanfile(ByteStream& in, TextWriter& out, LineBuf& s, CpuUse use) {
    Cleaning st(out, use == CpuUse::kAll);
    cleanblocks(in, st);
    // The unfinished line stays behind the committed bytes, unwritten.
    out.commit(st.done);
    // `s` ends as the byte-by-byte filter leaves it: the unfinished line,
    // then zero bytes.
    const std::size_t j = std::min(st.j, sizeof s.s - 1);
    std::memcpy(s.s, st.line, j);
    std::memset(s.s + j, 0, sizeof s.s - j);
}

}  // namespace drombix
