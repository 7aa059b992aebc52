// The cleaning filter: raw cabinet bytes in, lines of printable text out.
#pragma once

#include <cstddef>

#include "cleaner/rules.h"
#include "drombix.h"
#include "platform/bytestream.h"
#include "platform/textwriter.h"

namespace drombix {

/// Reads `in` to its end and writes the cleaned lines to `out`, leaving the
/// unfinished last line in `s`. Stops early when `in` reports a read error;
/// the caller tells that case apart by `in.error()`. The one place that
/// picks the cleaner: the block cleaner where this build has its kernels,
/// the plain loop elsewhere.
void cleanfile(ByteStream& in, TextWriter& out, LineBuf& s);

/// The cleaning rules byte by byte, as cleanfile() promises them: the
/// cleaner of processors without the block cleaner's kernels, and the
/// reference the block cleaner is tested against.
void cleanplain(ByteStream& in, TextWriter& out, LineBuf& s);

#ifdef DROMBIX_SSE2
/// The block cleaner, as cleanfile() promises it; `shuffle` uses SSSE3's
/// byte shuffle, which the processor must then have.
void cleanblocks(ByteStream& in, TextWriter& out, LineBuf& s, bool shuffle);
#endif

}  // namespace drombix
