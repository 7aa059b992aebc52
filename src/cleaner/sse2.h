// The block cleaner's SSE2 kernels: each finds, on 16 bytes at a time,
// what the plain loop finds byte by byte. The byte classes they test come
// from the cleaner's kind table (rules.h); the unit tests hold every kernel
// against that table for all 256 byte values. x86-64 only (rules.h says
// when DROMBIX_SSE2 is set).
#pragma once

#include "cleaner/rules.h"

#ifdef DROMBIX_SSE2

#include <emmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cleaner/markers.h"

namespace drombix::clean {

// The bytes a chunk of mixed text and run bytes takes at most.
inline constexpr std::size_t kChunk = 16;
// Every marker begins with "AOL".
inline constexpr std::size_t kAolLen = kMarkerStart.size();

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

// A lane of 0xFF for each run byte of x: as signed bytes, those below 0x20
// (the bytes from 0x80 up are negative), but not backspace or line feed.
inline __m128i isrun(__m128i x) {
    return _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x08)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x0A))),
                            _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
}

// A lane of 0xFF for each byte of x that is neither text nor a run byte:
// 'A', backspace, line feed and DEL.
inline __m128i isstop(__m128i x) {
    return _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('A')), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x08))),
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x0A)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F))));
}

// The number of leading run bytes in p[0..n). May read 15 bytes past n.
[[maybe_unused]] static std::size_t runspan(const Byte* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(isrun(x)));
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
// order, for each mask; the rest of each shuffle picks nothing. The first
// picks are also where the mask's bits stand: the r-th bit set of m (from
// 0) is bit index[m][r].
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

// Stores the bytes of o that `keep` selects to dst, in order (16 bytes of
// room). One shuffle per half, in place of the byte-by-byte loop below on
// processors that have it.
[[maybe_unused]] __attribute__((target("ssse3"))) static void gathershuffle(char* dst, __m128i o, unsigned keep) {
    const unsigned lo = keep & 0xFF, hi = keep >> 8;
    const __m128i glo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGathers.index[lo]));
    // The picks of "nothing" become 0x88 and still pick nothing.
    const __m128i ghi = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kGathers.index[hi])),
                                     _mm_set1_epi8(8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(o, glo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + kBits.count[lo]), _mm_shuffle_epi8(o, ghi));
}

[[maybe_unused]] static void gatherloop(char* dst, __m128i o, unsigned keep) {
    alignas(16) Byte ob[kChunk];
    _mm_store_si128(reinterpret_cast<__m128i*>(ob), o);
    for (unsigned k = keep; k != 0; k &= k - 1) *dst++ = static_cast<char>(ob[__builtin_ctz(k)]);
}

[[maybe_unused]] static std::size_t aspan(const Byte* p, std::size_t n) {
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
[[maybe_unused]] static const Byte* findaol(const Byte* from, const Byte* end) {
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
[[maybe_unused]] static std::size_t looklen(const Byte* p, std::size_t avail) {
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
}  // namespace drombix::clean

#endif  // DROMBIX_SSE2
