/*
 * Takes a mail's data record apart into a MailData. readmail() lets ismail() and blockat() check
 * the first block, passes its payload to readheaderitems(), then steps through the later blocks
 * and sorts each piece by its data type. A failure in the first block rejects the record; a later
 * one sets `broken` and keeps what was gathered so far. Compressed pieces are noted as offsets,
 * not copied, so they mean something only beside the record's bytes.
 */
#include "cabinet/mail.h"

#include <algorithm>
#include <cstring>

#include "cabinet/reader.h"

namespace drombix::cabinet {

namespace {

// A string item: its bytes up to the first NUL.
std::string text(const SubItem& it) {
    // A numeric item (types 1 to 4) carries no bytes, so a string field stored with such a type
    // comes out empty.
    if (it.data == nullptr) return std::string();
    const auto* s = reinterpret_cast<const char*>(it.data);
    return std::string(s, textlen(s, it.length));
}

}  // namespace

bool blockat(const unsigned char* p, std::size_t n, std::size_t& length) {
    if (n < 12 || std::memcmp(p, "AOLH", 4) != 0) return false;
    // At least 12 bytes: "AOLH", the length and "AOLF". Callers rely on it: `len - 12` cannot
    // wrap, and a walk over blocks moves on at each step.
    const std::uint32_t len = le32(p + 4);
    if (len < 12 || len > n || std::memcmp(p + len - 4, "AOLF", 4) != 0) return false;
    length = len;
    return true;
}

bool ismail(const unsigned char* p, std::size_t n) {
    // "AOLH", the length, then id 1 (u16), type 2, value 0 (u16).
    return n >= 15 && std::memcmp(p, "AOLH", 4) == 0 && p[8] == 1 && p[9] == 0 && p[10] == 2 && p[11] == 0 &&
           p[12] == 0;
}

// The payload lies between the 8-byte head and the 4-byte "AOLF": a block of 40 bytes has 28. An
// item given twice overwrites the first, and items read before a failure stay in `mail`.
bool readheaderitems(const unsigned char* p, std::size_t len, MailData& mail, bool& hascount, std::uint32_t& count) {
    return walkitems(p + 8, len - 12, [&](const SubItem& it) {
        switch (it.id) {
            case 2:
                if (it.type >= 1 && it.type <= 4) {
                    hascount = true;
                    count = it.number;
                }
                break;
            case 5: mail.date = text(it); break;
            case 6: mail.from = text(it); break;
            case 7: mail.to = text(it); break;
            case 8: mail.cc = text(it); break;
            case 9: mail.bcc = text(it); break;
            case 10: mail.subject = text(it); break;
            case 11: mail.screenname = text(it); break;
            case 16: mail.replyto = text(it); break;
            case 24:
                if (it.type == 4) {
                    mail.hasseconds = true;
                    mail.seconds = it.number;
                }
                break;
            default: break;
        }
    });
}

bool readmail(const unsigned char* p, std::size_t n, MailData& mail) {
    mail = MailData();
    std::size_t len = 0;
    if (!ismail(p, n) || !blockat(p, n, len)) return false;
    bool hascount = false;
    std::uint32_t count = 0;
    if (!readheaderitems(p, len, mail, hascount, count)) return false;

    // Kept across blocks: type-0 pieces between a 257 and the next 260 are dropped, while pieces
    // of other types are still gathered.
    bool instub = false;
    std::size_t at = len;
    std::uint32_t blocks = 0;
    while (at < n) {
        std::size_t blen = 0;
        if (!blockat(p + at, n - at, blen)) {
            // Bytes behind the last block that do not begin another are no
            // block; a block that begins and fails its checks is damage.
            if (n - at >= 4 && std::memcmp(p + at, "AOLH", 4) == 0) mail.broken = true;
            break;
        }
        ++blocks;
        bool hastype = false;
        std::uint32_t type = 0;
        const unsigned char* data = nullptr;
        std::size_t dlen = 0;
        // The items are only noted here and used after the walk, so type and data may come in
        // either order. An item 13 of length 0 still has a non-null pointer and counts as data.
        const bool fine = walkitems(p + at + 8, blen - 12, [&](const SubItem& it) {
            if (it.id == 12 && it.type >= 1 && it.type <= 4) {
                hastype = true;
                type = it.number;
            } else if (it.id == 13 && it.data != nullptr) {
                data = it.data;
                dlen = it.length;
            }
        });
        if (!fine) {
            mail.broken = true;
            break;
        }
        if (hastype && data != nullptr) {
            const auto* s = reinterpret_cast<const char*>(data);
            if (type == kText) {
                if (!instub) mail.text.append(s, dlen);
            } else if (type == kHeaderText) {
                mail.header.append(s, dlen);
                mail.hasheader = true;
            } else if (type == kCompressed) {
                // With a first block of 40 bytes, then one holding item 12 as a 2-byte number and
                // item 13, the offset is 40 + 8 + 5 + 7 = 60.
                mail.pieces.emplace_back(static_cast<std::size_t>(data - p), dlen);
            } else if (type == kAttachment) {
                // The name follows 14 other bytes, so a piece needs at least 15 to have one.
                if (dlen > 14) {
                    std::string name(s + 14, textlen(s + 14, dlen - 14));
                    if (!name.empty() &&
                        std::find(mail.attachments.begin(), mail.attachments.end(), name) == mail.attachments.end()) {
                        mail.attachments.push_back(std::move(name));
                    }
                }
            } else if (type == kStubFirst) {
                instub = true;
            } else if (type == kStubLast) {
                instub = false;
            }
        }
        at += blen;
    }
    // The first block says how many follow it.
    if (hascount && blocks < count) mail.broken = true;
    return true;
}

}  // namespace drombix::cabinet
