// One message of the mbox file (mboxrd, LF line ends): the "From " line,
// the header, the body, and the blank line that ends it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cabinet/mail.h"

namespace drombix::cabinet {

/// The line that stands in for a body that could not be decoded.
inline constexpr std::string_view kDamagedBody = "The body of this message could not be decoded.";

/// A mail as the mbox gets it.
struct Message {
    const MailData* mail = nullptr;
    std::string_view body;     ///< the body's bytes as stored (or inflated)
    bool damaged = false;      ///< the body could not be decoded; `body` is not used
    std::string folder;        ///< the folder path below the root, joined by '/'
};

/// Text with CR LF and 0x7F turned into LF.
std::string lfonly(std::string_view s);

/// The body of old mail and the header text that follows its
/// "----- Headers -----" line, if it has one.
struct OldText {
    std::string_view body;
    std::string_view header;
    bool hasheader = false;
};
OldText splitoldheader(std::string_view text);

/// The header lines of a message without the blank line that ends them:
/// the stored header (empty lines dropped) or one made from the items,
/// then X-AOL-Folder, X-AOL-Attachment, Content-Type where missing, and
/// X-DROMBIX-Damaged for a body that could not be decoded.
std::string headerof(const Message& m, std::string& sender, std::int64_t& when);

/// Appends the whole message, "From " line to the blank line, to `out`.
void appendmessage(const Message& m, std::string& out);

/// Appends a body as the mbox holds it: CR LF and 0x7F become LF, every
/// line that matches ^>*From  gets one more '>', and the last line gets a
/// line end if it has none.
void appendbody(std::string_view body, std::string& out);

/// Appends `text` with every line that matches ^>*From  given one more '>';
/// `text` has LF line ends.
void appendquoted(std::string_view text, std::string& out);

}  // namespace drombix::cabinet
