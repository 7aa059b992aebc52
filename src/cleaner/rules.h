// The cleaner's rules as constants and one table: what each byte value is,
// and the line lengths. The plain loop reads them byte by byte; the block
// cleaner's vector kernels are held against the same table.
#pragma once

#include <cstddef>

#include "drombix.h"

// SSE2 is part of every x86-64 processor; DROMBIX_NO_SIMD builds the
// plain loop alone, which other processors use (DROMBIX_PLAIN_RULES sets
// it, with the plain walk of the lists).
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(DROMBIX_NO_SIMD)
#define DROMBIX_SSE2 1
#endif

namespace drombix::clean {

using Byte = unsigned char;

// A line longer than this is wrapped at its last space.
inline constexpr std::size_t kWrapAt = 90;
// The most characters a line may hold before an 'A' stores one more: the
// line end and the terminating zero must still fit in a LineBuf.
inline constexpr std::size_t kMaxLine = kLineSize - 2;

// Text and run bytes first: a chunk of the block cleaner takes every kind
// up to kRun.
enum Kind : Byte { kText, kRun, kA, kBack, kEnd };

// What the filter does with each byte value: printable bytes but 'A' are
// text, stored as they are; 'A' starts the marker test; backspace is
// stored; line feed and DEL end the line; every other byte is a run byte,
// which stores one space after text.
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
// Internal to each file that reads it, so that its loads need no indirection.
constexpr KindTable kKinds;

}  // namespace drombix::clean
