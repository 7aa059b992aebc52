// A mail data record too big to hold, read where it lies in the file: its
// first block and the heads of the later ones are read, the body text's
// pieces only noted by where they lie, so that the body can be handed on
// a part at a time, read again from the file, and never held whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cabinet/mail.h"
#include "cabinet/reader.h"
#include "cabinet/source.h"

namespace drombix::cabinet {

/// Records from this length on are read where they lie, not into memory.
inline constexpr std::uint32_t kHeldRecord = 4u << 20;

/// Where the text of a mail read in place lies, and what of it is body.
struct TextInFile {
    /// The type-0 pieces (stub text dropped) in order: file offset, length.
    std::vector<std::pair<std::uint64_t, std::size_t>> pieces;
    /// The bytes of the joined pieces before the old header marker that
    /// begins the stored header; all of them without one.
    std::uint64_t bodylength = 0;
};

/// How a record read in place turned out.
enum class InPlace {
    read,      ///< `mail` and `text` hold it; `mail.text` is the old header text alone
    nomail,    ///< the first block fails a check, as readmail() refuses
    inmemory,  ///< its first block is too big: it is read as a whole record is
};

/// Reads the mail data record `rec` of `src` in place: as readmail() on its
/// bytes would, except that the body text stays in the file (`text`), and
/// `mail.text` is set to the old header marker and the stored header that
/// follows it, or to nothing, so that splitoldheader() gives the same
/// stored header as on the whole text, and an empty body. The compressed
/// pieces are in `mail.pieces` as readmail() gives them, by their offsets
/// in the record's bytes; they are not read.
InPlace readmailinplace(const Source& src, const Record& rec, MailData& mail, TextInFile& text);

/// Hands the body of a mail read in place to `f` a part at a time.
template <typename F>
void eachbodypart(const Source& src, const TextInFile& text, F&& f) {
    constexpr std::size_t kPart = std::size_t{64} << 10;
    std::string buf(kPart, '\0');
    std::uint64_t left = text.bodylength;
    for (const auto& p : text.pieces) {
        std::uint64_t at = p.first;
        std::size_t n = p.second;
        while (n > 0 && left > 0) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>({std::uint64_t{n}, std::uint64_t{kPart}, left}));
            if (!src.readat(at, &buf[0], k)) return;
            f(std::string_view(buf.data(), k));
            at += k;
            n -= k;
            left -= k;
        }
    }
}

}  // namespace drombix::cabinet
