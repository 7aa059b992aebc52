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
/// The calls of a zlib that inflating takes, as loaded.
struct ZlibCalls {
    void* init = nullptr;  ///< inflateInit2_
    void* step = nullptr;  ///< inflate
    void* end = nullptr;   ///< inflateEnd
};
/// The calls of the zlib `name` into `calls`, the library loaded (and kept)
/// where it is not linked in; false, with the reason in `why`, when it
/// cannot be loaded or lacks a call. inflateready() takes zliblibrary()'s
/// so, once.
bool loadzlib(const char* name, ZlibCalls& calls, std::string& why);

/// Inflates the pieces into `out` (emptied first); inflateready() first. False when the stream is
/// damaged, its check does not match, it does not end where it should, or
/// it inflates to more than `cap` bytes.
bool inflatepieces(const std::vector<std::string_view>& pieces, std::string& out, std::size_t cap);

/// The inflating of inflatepieces() a part at a time, into the caller's
/// buffers: the same bytes, and the same verdict, however the output is
/// cut. inflateready() first.
class Inflater {
public:
    enum class State { going, done, failed };

    /// Begins on `pieces`, which must stay where they are until the end.
    Inflater(const std::vector<std::string_view>& pieces, std::size_t cap);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    /// Inflates up to `n` bytes into `dst` and returns how many; fewer only
    /// once the state is no longer `going`.
    std::size_t read(char* dst, std::size_t n);
    State state() const { return state_; }
    /// Bytes read so far.
    std::size_t produced() const { return produced_; }

private:
    struct Stream;
    std::vector<std::string_view> pieces_;
    std::size_t cap_;
    std::size_t piece_ = 0;      // the piece being fed
    std::string_view in_;        // what is left of it
    std::size_t produced_ = 0;
    State state_ = State::failed;
    Stream* z_ = nullptr;
};

}  // namespace drombix::cabinet
