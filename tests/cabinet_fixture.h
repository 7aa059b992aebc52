// Small synthetic cabinet files for the reader's tests, built byte by byte
// from the layout the reader expects: the header with its index pointer,
// records, envelopes, mail blocks and their sub-items, and the index.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace drombix::test {

inline std::string u16(std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

/// Sub-items: a string (type 5), a u16 (type 2), a u32 (type 4), raw bytes (type 7).
inline std::string itemstr(std::uint16_t id, const std::string& s) { return u16(id) + '\x05' + u32(static_cast<std::uint32_t>(s.size())) + s; }
inline std::string itemu16(std::uint16_t id, std::uint16_t v) { return u16(id) + '\x02' + u16(v); }
inline std::string itemu32(std::uint16_t id, std::uint32_t v) { return u16(id) + '\x04' + u32(v); }
inline std::string itemraw(std::uint16_t id, const std::string& s) { return u16(id) + '\x07' + u32(static_cast<std::uint32_t>(s.size())) + s; }

/// "AOLH", the length counting both markers, the payload, "AOLF".
inline std::string block(const std::string& payload) {
    return "AOLH" + u32(static_cast<std::uint32_t>(payload.size() + 12)) + payload + "AOLF";
}
/// A later block of a mail: data type and data.
inline std::string datablock(std::uint16_t type, const std::string& data) {
    return block(itemu16(12, type) + itemraw(13, data));
}
/// The first block of a mail: id 1 type 2 value 0, then the header items.
inline std::string firstblock(const std::string& items) { return block(itemu16(1, 0) + items); }

/// A deflate stream of `text`: zlib-wrapped (header and Adler-32) or raw.
inline std::string deflated(const std::string& text, bool zlib, int level = 6) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, zlib ? 15 : -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

/// Splits `s` into pieces of at most `n` bytes.
inline std::vector<std::string> split(const std::string& s, std::size_t n) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < s.size(); i += n) v.push_back(s.substr(i, n));
    return v;
}

struct Env {
    std::uint16_t kind = 7;
    std::uint16_t flags = 0;
    std::string title;
    std::uint32_t data = 0, next = 0, prev = 0, parent = 0, child = 0;
};

/// A cabinet under construction. Index numbers are handed out first, so
/// that envelopes can point at records not yet written.
class CabinetBuilder {
public:
    CabinetBuilder() {
        bytes_ = "AOLVM100" + std::string(0x30 - 8, '\0');
        index_.push_back(0);
    }
    /// The next free index number.
    std::uint32_t reserve() {
        index_.push_back(0);
        return static_cast<std::uint32_t>(index_.size() - 1);
    }
    /// Appends a record with `body` and makes index number `i` point at it.
    std::uint64_t put(std::uint32_t i, const std::string& body) {
        const std::uint64_t at = bytes_.size();
        bytes_ += "RS" + std::string(2, '\0') + u32(static_cast<std::uint32_t>(body.size())) + body;
        index_.at(i) = static_cast<std::uint32_t>(at);
        return at;
    }
    std::uint32_t add(const std::string& body) {
        const std::uint32_t i = reserve();
        put(i, body);
        return i;
    }
    /// An envelope's 126 bytes.
    static std::string envelope(const Env& e) {
        std::string b(126, '\0');
        auto set = [&](std::size_t at, const std::string& v) { b.replace(at - 8, v.size(), v); };
        set(0x08, u16(e.kind));
        set(0x0A, u16(e.flags));
        set(0x1A, e.title.substr(0, 80));
        set(0x72, u32(e.data));
        set(0x76, u32(e.next));
        set(0x7A, u32(e.prev));
        set(0x7E, u32(e.parent));
        set(0x82, u32(e.child));
        return b;
    }
    void putenv(std::uint32_t i, const Env& e) { put(i, envelope(e)); }
    std::uint32_t& entry(std::uint32_t i) { return index_.at(i); }
    std::string& bytes() { return bytes_; }
    /// The index record at the end and the pointer at 0x10.
    std::string finish() const {
        std::string f = bytes_;
        const auto at = static_cast<std::uint32_t>(f.size());
        const auto count = static_cast<std::uint32_t>(index_.size());
        f += "RS\x01" + std::string(1, '\0') + u32(4 + 4 * count) + u32(count);
        for (const std::uint32_t o : index_) f += u32(o);
        f.replace(0x10, 4, u32(at));
        return f;
    }

private:
    std::string bytes_;
    std::vector<std::uint32_t> index_;
};

}  // namespace drombix::test
