/*
 * Converts in one pass and accepts every byte value: ASCII is copied in runs, and a byte from 0x80
 * up becomes a code point written as two or three bytes.
 */
#include "cabinet/text.h"

#include <cstdint>

namespace drombix::cabinet {

namespace {

// Code points of the bytes 0x80 to 0x9F.
constexpr std::uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string utf8from1252(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Runs of ASCII, most of any text, are copied whole.
        std::size_t e = i;
        while (e < s.size() && static_cast<unsigned char>(s[e]) < 0x80) ++e;
        if (e > i) {
            r.append(s.data() + i, e - i);
            i = e;
            // Text that ends in ASCII has no byte left to convert, and s[i] below would lie past
            // its end.
            if (i == s.size()) break;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        // From 0xA0 up the byte is its own code point: 0xE9 gives C3 A9, while 0x80 maps to 0x20AC
        // and gives E2 82 AC.
        const unsigned cp = b < 0xA0 ? kHigh[b - 0x80] : b;
        if (cp < 0x800) {
            r += static_cast<char>(0xC0 | (cp >> 6));
            r += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            r += static_cast<char>(0xE0 | (cp >> 12));
            r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return r;
}

}  // namespace drombix::cabinet
