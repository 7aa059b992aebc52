// The cleaning filter and the marker test.
#pragma once

#include "drombix.h"
#include "platform/bytestream.h"
#include "platform/textfile.h"

namespace drombix {

/// Reads `in` to its end and writes the cleaned lines to `out`, building
/// each line in `s`. Stops early when `in` reports a read error.
void cleanfile(ByteStream& in, TextWriter& out, LineBuf& s);

/// Called right after a read returned 'A': 1 when a marker was found and
/// skipped, 0 when `fin` stands at the byte after the 'A'.
int aolctl(ByteStream& fin);

}  // namespace drombix
