// Compressed bodies: pieces of one deflate stream spread over the blocks
// of a mail, in one of two forms. When the first piece begins with a zlib
// header, all pieces joined are a zlib stream and its Adler-32 must match;
// otherwise the first piece is passed over and pieces 2 to n are raw
// deflate. Either way the stream must end at most 4 bytes (a check, which
// may be split over pieces) before the end of the last piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drombix::cabinet {

/// Most bytes a body inflates to: 256 MiB or 1000 times its compressed
/// bytes, whichever is smaller.
std::size_t inflatecap(std::size_t compressed);

/// True when `p` begins with a zlib stream header (deflate, a window of at
/// most 32 KiB, no preset dictionary, the check bits right).
bool zlibheader(const unsigned char* p, std::size_t n);

/// The zlib the program inflates with. On Windows it is linked in; elsewhere
/// the system's shared library is loaded by the first run that needs it, so
/// that a run inflating nothing never maps it and every run takes the
/// system's updates of it.
const char* zliblibrary();
/// Makes inflatepieces() usable: loads zliblibrary() at the first call.
/// False, with the loader's reason in `why`, when it cannot be loaded or
/// lacks a call; safe on any thread.
bool inflateready(std::string& why);
/// Loads the library `name` as inflateready() loads zliblibrary(), without
/// keeping it for inflatepieces(): how a missing or wrong library fails.
bool zlibloads(const char* name, std::string& why);

/// Inflates the pieces into `out` (emptied first); inflateready() first. False when the stream is
/// damaged, its check does not match, it does not end where it should, or
/// it inflates to more than `cap` bytes.
bool inflatepieces(const std::vector<std::string_view>& pieces, std::string& out, std::size_t cap);

}  // namespace drombix::cabinet
