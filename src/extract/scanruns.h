// The runs of name characters the line scanners copy, sixteen bytes a step
// where the line buffer has them: a byte at a time, the end of each run (a
// domain, a user name, a path) is a branch mispredicted on nearly every
// find, and the copying loops would take most of the address scanner's
// time.
// Each function does exactly what its byte-at-a-time loop, kept for the
// rest of the buffer and for other processors, does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drombix.h"
#include "extract/classes.h"
#include "extract/scanutil.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(DROMBIX_NO_SIMD)
#include <emmintrin.h>
#define DROMBIX_SCAN_SSE2 1
#endif

namespace drombix {
namespace scanrun {

#ifdef DROMBIX_SCAN_SSE2
// 0xFF in each byte of x within lo .. lo + n - 1 (unsigned), else 0.
inline __m128i inrange(__m128i x, char lo, char n) {
    const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(static_cast<char>(n - 1))), t);
}

// 0xFF in each byte of the class `cls` (classtable's bits).
inline __m128i classmask(__m128i x, unsigned char cls) {
    const __m128i letter = inrange(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 26);
    __m128i m = _mm_or_si128(letter, _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('$')));
    if (cls == classtable::kDomain) {
        m = _mm_or_si128(m, inrange(x, '0', 10));   // digits
        m = _mm_or_si128(m, inrange(x, '-', 2));    // "-."
    } else {
        m = _mm_or_si128(m, inrange(x, '0', 11));   // digits and ':'
        m = _mm_or_si128(m, inrange(x, '-', 3));    // "-./"
        m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('?')));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('&')));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('=')));
    }
    return m;
}

// x with 'A' .. 'Z' lower-cased.
inline __m128i lowered(__m128i x) {
    return _mm_add_epi8(x, _mm_and_si128(inrange(x, 'A', 26), _mm_set1_epi8(0x20)));
}

inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(char* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
#endif

/// Copies the run of class `cls` at s[e], lower-cased, to out[n], moving e
/// and n past it: while (n + 1 < kLineSize && s[e] is of the class)
/// out[n++] = lower(s[e++]). `s` and `out` hold kLineSize bytes each.
template <bool Vector>
inline void copyrun(const char* s, std::size_t& e, char* out, std::size_t& n, unsigned char cls) {
#ifdef DROMBIX_SCAN_SSE2
    if (Vector) {
        while (e + 16 <= kLineSize && n + 16 < kLineSize) {
            const __m128i x = load(s + e);
            store(out + n, lowered(x));
            const auto bits = static_cast<unsigned>(_mm_movemask_epi8(classmask(x, cls)));
            const auto k = static_cast<std::size_t>(__builtin_ctz(~bits));  // bit 16 is clear
            e += k;
            n += k;
            if (k < 16) return;
        }
    }
#endif
    while (n + 1 < kLineSize && (classtable::kTable[static_cast<unsigned char>(s[e])] & cls) != 0) out[n++] = lower(s[e++]);
}

/// Moves b back to the start of the run of domain characters that ends at
/// s[b - 1], never before s[0]: while (b > 0 && isdomain(s[b - 1])) --b.
template <bool Vector>
inline void backrun(const char* s, std::size_t& b) {
#ifdef DROMBIX_SCAN_SSE2
    if (Vector) {
        while (b >= 16) {
            const __m128i x = load(s + b - 16);
            const unsigned other =
                ~static_cast<unsigned>(_mm_movemask_epi8(classmask(x, classtable::kDomain))) & 0xFFFFu;
            if (other != 0) {
                b = b - 16 + static_cast<std::size_t>(32 - __builtin_clz(other));
                return;
            }
            b -= 16;
        }
    }
#endif
    while (b > 0 && isdomain(static_cast<unsigned char>(s[b - 1])) != 0) --b;
}

/// Copies s[from .. to), lower-cased, to out[0 ..), at most kLineSize - 1
/// bytes; returns how many. `s` and `out` hold kLineSize bytes each, and
/// out[] past the copy may be overwritten.
template <bool Vector>
inline std::size_t copylower(const char* s, std::size_t from, std::size_t to, char* out) {
    std::size_t i = from;
    std::size_t n = 0;
#ifdef DROMBIX_SCAN_SSE2
    if (Vector) {
        while (i < to && i + 16 <= kLineSize && n + 16 < kLineSize) {
            store(out + n, lowered(load(s + i)));
            const std::size_t k = to - i < 16 ? to - i : 16;
            i += k;
            n += k;
        }
    }
#endif
    for (; i < to && n + 1 < kLineSize; ++i) out[n++] = lower(s[i]);
    return n;
}

}  // namespace scanrun
}  // namespace drombix
