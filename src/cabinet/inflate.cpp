#include "cabinet/inflate.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <zlib.h>

#include "platform/library.h"

namespace drombix::cabinet {

namespace {

// The typed calls of what loadzlib() found.
auto initcall(const ZlibCalls& c) { return reinterpret_cast<decltype(&inflateInit2_)>(c.init); }
auto stepcall(const ZlibCalls& c) { return reinterpret_cast<decltype(&inflate)>(c.step); }
auto endcall(const ZlibCalls& c) { return reinterpret_cast<decltype(&inflateEnd)>(c.end); }

struct Loaded {
    ZlibCalls calls;
    bool ok = false;
    std::string why;
};

const Loaded& loaded() {
    static const Loaded l = [] {
        Loaded r;
        r.ok = loadzlib(zliblibrary(), r.calls, r.why);
        return r;
    }();
    return l;
}

}  // namespace

const char* zliblibrary() { return systemzlib(); }

bool inflateready(std::string& why) {
    const Loaded& l = loaded();
    if (!l.ok) why = l.why;
    return l.ok;
}

bool loadzlib(const char* name, ZlibCalls& calls, std::string& why) {
#ifdef DROMBIX_ZLIB_LINKED
    (void)name;
    (void)why;
    calls.init = reinterpret_cast<void*>(&inflateInit2_);
    calls.step = reinterpret_cast<void*>(&inflate);
    calls.end = reinterpret_cast<void*>(&inflateEnd);
    return true;
#else
    // Loading zlib at the start would cost every run a library to map and
    // bind; only the runs that inflate take it.
    void* lib = loadlibrary(name, why);
    if (lib == nullptr) return false;
    ZlibCalls c;
    for (const auto& [call, slot] : {std::pair<const char*, void**>{"inflateInit2_", &c.init}, {"inflate", &c.step},
                                     {"inflateEnd", &c.end}}) {
        *slot = librarycall(lib, call);
        if (*slot == nullptr) {
            why = std::string("has no ") + call;
            unloadlibrary(lib);
            return false;
        }
    }
    calls = c;  // the library stays loaded to the end of the process
    return true;
#endif
}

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

struct Inflater::Stream {
    explicit Stream(const ZlibCalls& c) : calls(c) {}
    const ZlibCalls& calls;
    z_stream z{};
};

Inflater::Inflater(const std::vector<std::string_view>& pieces, std::size_t cap) : pieces_(pieces), cap_(cap) {
    if (pieces_.empty()) return;
    const auto* first = reinterpret_cast<const unsigned char*>(pieces_[0].data());
    const bool zlib = zlibheader(first, pieces_[0].size());
    // Raw deflate follows a first piece that is no zlib header.
    piece_ = zlib ? 0 : 1;
    if (piece_ >= pieces_.size()) return;
    const Loaded& l = loaded();
    if (!l.ok) return;
    auto s = std::make_unique<Stream>(l.calls);
    if (initcall(l.calls)(&s->z, zlib ? 15 : -15, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return;
    z_ = s.release();
    in_ = pieces_[piece_];
    state_ = State::going;
}

Inflater::~Inflater() {
    if (z_ != nullptr) {
        endcall(z_->calls)(&z_->z);
        delete z_;
    }
}

std::size_t Inflater::read(char* dst, std::size_t n) {
    std::size_t got = 0;
    while (state_ == State::going && got < n) {
        z_stream& z = z_->z;
        const std::size_t feed = std::min<std::size_t>(in_.size(), std::numeric_limits<uInt>::max());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_.data()));
        z.avail_in = static_cast<uInt>(feed);
        // One byte of room past the cap tells a body at the cap from a bigger one.
        const std::size_t room = std::min({n - got, cap_ + 1 - produced_, std::size_t{1} << 30});
        z.next_out = reinterpret_cast<Bytef*>(dst + got);
        z.avail_out = static_cast<uInt>(room);
        const int r = stepcall(z_->calls)(&z, Z_NO_FLUSH);
        const bool full = z.avail_out == 0;
        const std::size_t made = room - z.avail_out;
        got += made;
        produced_ += made;
        in_.remove_prefix(feed - z.avail_in);
        if (produced_ > cap_) {
            state_ = State::failed;
        } else if (r == Z_STREAM_END) {
            // The stream ends at most a check's 4 bytes before the end of
            // the last piece; those bytes may be split over pieces too.
            std::size_t left = in_.size();
            for (std::size_t k = piece_ + 1; k < pieces_.size() && left <= 4; ++k) left += pieces_[k].size();
            state_ = left <= 4 ? State::done : State::failed;
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            state_ = State::failed;
        } else if (full) {
            continue;
        } else if (in_.empty()) {
            // On with the next piece; after the last, the stream never ended.
            if (++piece_ >= pieces_.size()) {
                state_ = State::failed;
            } else {
                in_ = pieces_[piece_];
            }
        } else {
            // Neither all input taken nor the output full: no way on.
            state_ = State::failed;
        }
    }
    return got;
}

bool inflatepieces(const std::vector<std::string_view>& pieces, std::string& out, std::size_t cap) {
    out.clear();
    Inflater inf(pieces, cap);
    constexpr std::size_t kStep = 64 * 1024;
    while (inf.state() == Inflater::State::going) {
        const std::size_t had = out.size();
        out.resize(had + kStep);
        out.resize(had + inf.read(&out[had], kStep));
    }
    return inf.state() == Inflater::State::done;
}

}  // namespace drombix::cabinet
