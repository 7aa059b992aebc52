// Addresses in the From, To, Cc and Reply-To of a mail: lists such as
// `Ann Lee <ann@example.com>, "Roe, Bo" <bo@example.com>, cy@example.com (Cy)`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drombix::cabinet {

/// One address of a list, with the display name given for it ("" if none).
struct Mailbox {
    std::string name;
    std::string address;
};

/// The addresses of a list: entries separated by commas, semicolons or line
/// ends outside quotes and angle brackets; an entry counts only when its
/// address holds an '@' and no blank.
std::vector<Mailbox> parseaddresses(std::string_view list);

/// One entry of a list: "phrase <address>" (the phrase unquoted),
/// "address (comment)" (the comment as the name) or "address". False when
/// the address holds no '@' or holds a blank.
bool parsemailbox(std::string_view entry, Mailbox& mb);

/// The address for the "From " line of the mbox: the first address of the
/// From value, or "-" when it holds none.
std::string senderaddress(std::string_view from);

/// The value of the first header field `name` (compared without case) in
/// header text with LF line ends, continuation lines joined; false when the
/// header has no such field.
bool headerfield(std::string_view header, std::string_view name, std::string& value);

/// ASCII lower case.
std::string lowercase(std::string_view s);

}  // namespace drombix::cabinet
