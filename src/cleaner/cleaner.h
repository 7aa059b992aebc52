// The cleaning filter and the marker test.
#pragma once

#include <cstddef>

#include "drombix.h"
#include "platform/bytestream.h"
#include "platform/textwriter.h"

namespace drombix {

/// Which instructions beyond its processor's baseline the cleaner may use.
enum class CpuUse { kAll, kBaseline };

/// Reads `in` to its end and writes the cleaned lines to `out`, leaving the
/// unfinished last line in `s`. Stops early when `in` reports a read error;
/// the caller tells that case apart by `in.error()`. `use` is for the tests,
/// which run every path.
void cleanfile(ByteStream& in, TextWriter& out, LineBuf& s, CpuUse use = CpuUse::kAll);

/// Called right after a read returned 'A': 1 when a marker was found and
/// skipped, 0 when `fin` stands at the byte after the 'A'.
int aolctl(ByteStream& fin);

/// Skip length of the first marker of the table that occurs anywhere in the
/// look-ahead text p[0..n), or 0 when none does.
std::size_t markerskip(const char* p, std::size_t n);

}  // namespace drombix
