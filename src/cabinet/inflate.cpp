#include "cabinet/inflate.h"

#include <algorithm>
#include <limits>
#include <string>

#include <zlib.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace drombix::cabinet {

namespace {

// The three calls inflating takes.
struct ZlibCalls {
    decltype(&inflateInit2_) init = nullptr;
    decltype(&inflate) step = nullptr;
    decltype(&inflateEnd) end = nullptr;
};

#ifdef _WIN32
bool loadzlib(const char*, ZlibCalls& z, std::string&) {
    z.init = &inflateInit2_;
    z.step = &inflate;
    z.end = &inflateEnd;
    return true;
}
#else
// Loading zlib at the start cost every run a library to map and bind, a
// few per cent of a run on a 100 KiB cabinet file; only the mail export
// inflates.
template <typename F>
bool bind(void* lib, const char* name, F& f, std::string& why) {
    void* sym = dlsym(lib, name);
    if (sym == nullptr) {
        why = std::string("has no ") + name;
        return false;
    }
    f = reinterpret_cast<F>(sym);
    return true;
}

bool loadzlib(const char* name, ZlibCalls& z, std::string& why) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        // The loader's words, without the name they begin with.
        const char* e = dlerror();
        why = e != nullptr ? e : "cannot be loaded";
        const std::string lead = std::string(name) + ": ";
        if (why.compare(0, lead.size(), lead) == 0) why.erase(0, lead.size());
        return false;
    }
    ZlibCalls c;
    if (!bind(lib, "inflateInit2_", c.init, why) || !bind(lib, "inflate", c.step, why) ||
        !bind(lib, "inflateEnd", c.end, why)) {
        dlclose(lib);
        return false;
    }
    z = c;  // the library stays loaded to the end of the process
    return true;
}
#endif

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

struct Stream {
    explicit Stream(const ZlibCalls& c) : calls(c) {}
    const ZlibCalls& calls;
    z_stream z{};
    bool live = false;
    ~Stream() {
        if (live) calls.end(&z);
    }
};

}  // namespace

const char* zliblibrary() {
#if defined(_WIN32)
    return "zlib";
#elif defined(__APPLE__)
    return "libz.1.dylib";
#else
    return "libz.so.1";
#endif
}

bool inflateready(std::string& why) {
    const Loaded& l = loaded();
    if (!l.ok) why = l.why;
    return l.ok;
}

bool zlibloads(const char* name, std::string& why) {
    ZlibCalls c;
    return loadzlib(name, c, why);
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

bool inflatepieces(const std::vector<std::string_view>& pieces, std::string& out, std::size_t cap) {
    out.clear();
    if (pieces.empty()) return false;
    const auto* first = reinterpret_cast<const unsigned char*>(pieces[0].data());
    const bool zlib = zlibheader(first, pieces[0].size());
    const std::size_t start = zlib ? 0 : 1;
    if (start >= pieces.size()) return false;

    const Loaded& l = loaded();
    if (!l.ok) return false;
    Stream s(l.calls);
    if (l.calls.init(&s.z, zlib ? 15 : -15, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return false;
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
            const int r = l.calls.step(&s.z, Z_NO_FLUSH);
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
