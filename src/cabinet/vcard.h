// Contacts as vCard 3.0: CR LF line ends, UTF-8, lines folded at 75 bytes.
#pragma once

#include <string>
#include <string_view>

namespace drombix::cabinet {

/// A card's text, UTF-8.
struct Card {
    std::string family, given;  ///< N
    std::string fn;             ///< FN
    std::string email;          ///< EMAIL, left out when empty
    std::string note;           ///< NOTE, left out when empty
    std::string category;       ///< CATEGORIES, left out when empty
    std::string uid;            ///< UID, left out when empty
};

/// A text value (UTF-8) with \ , ; and line ends (CR LF, CR, LF, 0x7F)
/// escaped, every other control character (C0 and C1) made a blank.
std::string vcardescape(std::string_view s);

/// One content line folded: at most 75 bytes a line, never inside a UTF-8
/// sequence, each line after the first led by a blank; every line ends in CR LF.
std::string fold(std::string_view line);

/// BEGIN:VCARD to END:VCARD.
std::string cardtext(const Card& c);

/// N and FN of a display name: "Last, First" or "First Last" (split at
/// the last blank); a name of one word is the given name.
Card cardfor(std::string_view displayname, std::string_view email);

}  // namespace drombix::cabinet
