// A mail's data record: blocks ("AOLH", length, sub-items, "AOLF") back to
// back. The first block holds the header items; every later block one
// piece of data with its data type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drombix::cabinet {

/// Data types of the pieces of a mail.
enum DataType : std::uint16_t {
    kText = 0,
    kAttachment = 1,
    kHeaderText = 5,
    kCompressed = 256,
    kStubFirst = 257,
    kStubLast = 260,
};

/// What a mail's data record holds, as read from it.
struct MailData {
    std::string date;        ///< item 5, the date as a string
    bool hasseconds = false; ///< item 24 is present
    std::uint32_t seconds = 0;  ///< item 24, seconds since 1980-01-01
    std::string from, to, cc, bcc, subject, screenname, replyto;
    std::string text;        ///< type-0 pieces joined in order, stub text dropped
    std::string header;      ///< type-5 pieces joined (0x7F ends its lines)
    bool hasheader = false;  ///< a type-5 piece was seen
    /// The type-256 pieces in file order, as offsets into the record's bytes.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    std::vector<std::string> attachments;  ///< names, each once, in order
    bool broken = false;     ///< a block after the first failed a check: the body is incomplete
    // What the envelope that reaches the mail says of it; mail that no
    // envelope reaches has none of it.
    std::uint16_t kind = 0;    ///< the envelope's kind: 12 mail written, 20 posting sent
    std::uint32_t status = 0;  ///< the envelope's flags: bit 0 seen, bit 2 written by the user
    /// The envelope says the mail was seen.
    bool seen() const { return (status & 1u) != 0; }
    /// The mail was written by the user: by its kind or by the flag.
    bool written() const { return kind == 12 || kind == 20 || (status & 4u) != 0; }
};

/// A block at `p` with `n` bytes left in the record: "AOLH", a length that
/// counts the "AOLH" and the closing "AOLF", and the "AOLF" inside the
/// record. Its length goes to `length`.
bool blockat(const unsigned char* p, std::size_t n, std::size_t& length);

/// True when a record's bytes are mail data: they begin with "AOLH" and the
/// first sub-item is id 1, type 2, value 0.
bool ismail(const unsigned char* p, std::size_t n);

/// The header items of a mail's first block, `len` bytes at `p` (checked
/// by blockat()), into `mail`; item 2, the count of blocks after it, into
/// `hascount` and `count`. False when an item runs past the block.
bool readheaderitems(const unsigned char* p, std::size_t len, MailData& mail, bool& hascount, std::uint32_t& count);

/// Reads the blocks of a mail's data record. False when the first block
/// fails a check (the record is skipped); a later block that fails one
/// ends the walk with `broken` set.
bool readmail(const unsigned char* p, std::size_t n, MailData& mail);

/// One sub-item of a block's payload.
struct SubItem {
    std::uint16_t id = 0;
    std::uint8_t type = 0;
    std::uint32_t number = 0;      ///< the value of types 1 to 4
    const unsigned char* data = nullptr;  ///< the bytes of the other types
    std::uint32_t length = 0;
};

/// Walks the sub-items of a payload of `n` bytes, calling `f` on each.
/// False when an item runs past the payload's end.
template <typename F>
bool walkitems(const unsigned char* p, std::size_t n, F&& f) {
    std::size_t k = 0;
    while (k < n) {
        if (n - k < 3) return false;
        SubItem it;
        it.id = static_cast<std::uint16_t>(p[k] | (p[k + 1] << 8));
        it.type = p[k + 2];
        k += 3;
        std::size_t width = 0;
        switch (it.type) {
            case 1: width = 1; break;
            case 2:
            case 3: width = 2; break;
            case 4: width = 4; break;
            default: width = 0; break;
        }
        if (width != 0) {
            if (n - k < width) return false;
            for (std::size_t b = 0; b < width; ++b) it.number |= static_cast<std::uint32_t>(p[k + b]) << (8 * b);
            k += width;
        } else {
            if (n - k < 4) return false;
            it.length = static_cast<std::uint32_t>(p[k]) | (static_cast<std::uint32_t>(p[k + 1]) << 8) |
                        (static_cast<std::uint32_t>(p[k + 2]) << 16) | (static_cast<std::uint32_t>(p[k + 3]) << 24);
            k += 4;
            if (n - k < it.length) return false;
            it.data = p + k;
            k += it.length;
        }
        f(it);
    }
    return true;
}

}  // namespace drombix::cabinet
