// A mail as the exports get it: its body as stored (or inflated), the old
// header marker of stored text, what the run knows beyond one mail, and
// the header lines made for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cabinet/dates.h"
#include "cabinet/mail.h"

namespace drombix::cabinet {

/// The line that stands in for a body that could not be decoded.
inline constexpr std::string_view kDamagedBody = "The body of this message could not be decoded.";

/// The domain of the service's own mail addresses.
inline constexpr std::string_view kServiceDomain = "aol.com";

/// What the run knows beyond one mail, for the headers it makes.
struct MailContext {
    TimeZone zone;  ///< the zone of stored times that carry none
    /// The address the cabinet shows for a screen name, by screenkey().
    std::unordered_map<std::string, std::string> screenaddress;
};

/// A screen name as the key of MailContext::screenaddress: lower case,
/// without blanks.
std::string screenkey(std::string_view screenname);

/// The address of a screen name: the one the cabinet shows for it, else
/// the screen name without blanks at the service's domain.
std::string addressofscreen(const MailContext* context, std::string_view screenname);

/// The From of a mail as its items give it: item 6, or item 11 (the screen
/// name) where that is empty. A From that is the screen name alone becomes
/// `screen name <address>` (addressofscreen()).
std::string itemfrom(const MailData& d, const MailContext* context);

/// A mail as its header is made.
struct Message {
    const MailData* mail = nullptr;
    const MailContext* context = nullptr;  ///< null: no zone, no screen addresses known
    std::string_view body;     ///< the body's bytes as stored (or inflated)
    bool damaged = false;      ///< the body could not be decoded; `body` is not used
    std::string folder;        ///< the folder path below the root, joined by '/'
    std::string recovered;     ///< for mail of a deleted area: where it was found; empty for the others
    /// For a body not given in `body` (one handed on as it is inflated):
    /// whether it holds "<html" (HtmlScan).
    bool streamed = false;
    bool html = false;
};

/// Whether a body cut into parts holds "<html" in any case, as the header's
/// Content-Type is chosen.
class HtmlScan {
public:
    void feed(std::string_view part);
    bool found() const { return found_; }

private:
    std::string tail_;  // the last bytes of the parts so far, at most 4
    bool found_ = false;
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

/// The stored header text with LF line ends: the type-5 text, or the text
/// after the "----- Headers -----" line of old mail; false when there is none.
bool storedheadertext(const MailData& d, std::string& lf);

/// The header lines of a message without the blank line that ends them:
/// the stored header (empty lines dropped) or one made from the items,
/// then X-AOL-Folder, X-AOL-Attachment, X-AOL-Sent for mail the user
/// wrote, Status and X-Mozilla-Status, Content-Type where missing, and
/// X-DROMBIX-Damaged for a body that could not be decoded, and
/// X-DROMBIX-Recovered for mail of a deleted area. Every line made
/// here is ASCII and folded at 78 characters; the stored lines are as
/// stored. `sender` gets the address for the "From " line and `when` the
/// moment in UTC.
std::string headerof(const Message& m, std::string& sender, std::int64_t& when);

}  // namespace drombix::cabinet
