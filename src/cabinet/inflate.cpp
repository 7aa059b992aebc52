#include "cabinet/inflate.h"

#include <algorithm>
#include <limits>

#include <zlib.h>

namespace drombix::cabinet {

namespace {

struct Stream {
    z_stream z{};
    bool live = false;
    ~Stream() {
        if (live) inflateEnd(&z);
    }
};

}  // namespace

std::size_t inflatecap(std::size_t compressed) {
    constexpr std::size_t kMost = std::size_t{256} << 20;
    if (compressed >= kMost / 1000) return kMost;
    return compressed * 1000;
}

bool zlibheader(const unsigned char* p, std::size_t n) {
    if (n < 2) return false;
    const unsigned cmf = p[0];
    const unsigned flg = p[1];
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && ((cmf << 8) | flg) % 31 == 0;
}

bool inflatepieces(const std::vector<std::string_view>& pieces, std::string& out, std::size_t cap) {
    out.clear();
    if (pieces.empty()) return false;
    const auto* first = reinterpret_cast<const unsigned char*>(pieces[0].data());
    const bool zlib = zlibheader(first, pieces[0].size());
    const std::size_t start = zlib ? 0 : 1;
    if (start >= pieces.size()) return false;

    Stream s;
    if (inflateInit2(&s.z, zlib ? 15 : -15) != Z_OK) return false;
    s.live = true;
    constexpr std::size_t kStep = 64 * 1024;
    for (std::size_t piece = start; piece < pieces.size(); ++piece) {
        std::string_view in = pieces[piece];
        for (;;) {
            const std::size_t feed = std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max());
            s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            s.z.avail_in = static_cast<uInt>(feed);
            // One byte of room past the cap tells a body at the cap from a bigger one.
            const std::size_t room = std::min(kStep, cap + 1 - out.size());
            const std::size_t had = out.size();
            out.resize(had + room);
            s.z.next_out = reinterpret_cast<Bytef*>(&out[had]);
            s.z.avail_out = static_cast<uInt>(room);
            const int r = inflate(&s.z, Z_NO_FLUSH);
            const bool full = s.z.avail_out == 0;
            out.resize(had + (room - s.z.avail_out));
            in.remove_prefix(feed - s.z.avail_in);
            if (out.size() > cap) return false;
            if (r == Z_STREAM_END) {
                // The stream ends at most a check's 4 bytes before the end of
                // the last piece; those bytes may be split over pieces too.
                std::size_t left = in.size();
                for (std::size_t k = piece + 1; k < pieces.size() && left <= 4; ++k) left += pieces[k].size();
                return left <= 4;
            }
            if (r != Z_OK && r != Z_BUF_ERROR) return false;
            if (full) continue;
            if (in.empty()) break;
            // Neither all input taken nor the output full: no way on.
            return false;
        }
    }
    return false;
}

}  // namespace drombix::cabinet
