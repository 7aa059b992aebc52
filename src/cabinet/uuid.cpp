/*
 * Hashes a message held whole in memory and writes digests as hex text. Both string functions call
 * sha1() and share kHex; uuid5url() hashes the namespace bytes followed by the name, so equal
 * names give equal identifiers. Nothing is kept between calls.
 */
#include "cabinet/uuid.h"

namespace drombix::cabinet {

namespace {

// n must be 1 to 31, as a shift by 32 is undefined; the callers pass 1, 5 and 30.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The URL namespace, 6ba7b811-9dad-11d1-80b4-00c04fd430c8.
constexpr std::uint8_t kUrlNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::array<std::uint8_t, 20> sha1(std::string_view data) {
    std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    // The message, a 1 bit, zeros, and its length in bits as 64 bits, in
    // blocks of 64 bytes.
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    // Room for the data, the 0x80 byte and 8 length bytes, in whole blocks: 55 bytes fit in 64, 56
    // need 128, and empty data still makes one block.
    const std::size_t total = (data.size() + 8) / 64 * 64 + 64;
    unsigned char block[64];
    for (std::size_t at = 0; at < total; at += 64) {
        for (std::size_t i = 0; i < 64; ++i) {
            const std::size_t k = at + i;
            unsigned char b = 0;
            if (k < data.size()) {
                b = static_cast<unsigned char>(data[k]);
            } else if (k == data.size()) {
                b = 0x80;
            } else if (k >= total - 8) {
                // Big-endian: the last byte of the padded message takes the lowest 8 bits of the
                // length.
                b = static_cast<unsigned char>(bits >> (8 * (total - 1 - k)));
            }
            block[i] = b;
        }
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 | static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
        }
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f = 0;
            std::uint32_t k = 0;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
            // Each variable takes its neighbour's old value, so these moves must stay in this
            // order, after t is computed.
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> out{};
    for (int i = 0; i < 20; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

std::string sha1hex(std::string_view data) {
    std::string r;
    for (const std::uint8_t b : sha1(data)) {
        r += kHex[b >> 4];
        r += kHex[b & 15];
    }
    return r;
}

std::string uuid5url(std::string_view name) {
    // The length is passed because the namespace holds a zero byte, at which a plain C string
    // would end.
    std::string input(reinterpret_cast<const char*>(kUrlNamespace), sizeof kUrlNamespace);
    input.append(name.data(), name.size());
    std::array<std::uint8_t, 20> d = sha1(input);
    // Version and variant bits replace hash bits: the third group starts with 5, the fourth with
    // 8, 9, a or b.
    d[6] = static_cast<std::uint8_t>((d[6] & 0x0F) | 0x50);
    d[8] = static_cast<std::uint8_t>((d[8] & 0x3F) | 0x80);
    std::string r;
    // Only the first 16 of the 20 digest bytes are used.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) r += '-';
        r += kHex[d[static_cast<std::size_t>(i)] >> 4];
        r += kHex[d[static_cast<std::size_t>(i)] & 15];
    }
    return r;
}

}  // namespace drombix::cabinet
