// The cleaning filter: raw cabinet bytes in, lines of printable text out.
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

}  // namespace drombix
