// Header text as mail readers take it: the cabinet's Windows-1252 text
// made into ASCII header lines (RFC 2047 encoded words, RFC 5322 folding),
// and display names decoded from the forms mail gives them into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace drombix::cabinet {

/// Longest encoded word written, "=?windows-1252?Q?" and "?=" included:
/// well under the limit of 75, so that a word fits on a folded line
/// behind the longest field name written.
inline constexpr std::size_t kMaxEncodedWord = 58;
/// Longest header line made, its line end not counted.
inline constexpr std::size_t kMaxHeaderLine = 78;

/// Text for one header line: a line end (CR LF, CR, LF or 0x7F) and every
/// other control character become one blank.
std::string headerblanks(std::string_view s);

/// `text` (Windows-1252, no control characters) as encoded words in Q
/// form, each at most kMaxEncodedWord characters, separated by one blank.
/// Only letters, digits and ! * + - / stand for themselves, so the words
/// are valid in a phrase and in a comment as well as in unstructured text.
std::string encodedwords(std::string_view text);

/// An unstructured value (Subject, X-AOL-Folder and the like) made ASCII:
/// control characters become blanks; the stretch from the first to the
/// last word that holds a byte from 0x80 up, looks like an encoded word
/// or is too long to fold is written as encoded words, the rest as it is.
std::string unstructuredvalue(std::string_view text);

/// A display name as a phrase: as it is when it is atoms and blanks,
/// a quoted string when it holds other ASCII, encoded words when it holds
/// bytes from 0x80 up.
std::string phrase(std::string_view name);

/// An address list (From, To, Cc, ...) made ASCII: entries that are
/// printable ASCII stay as they are, with what stands between them; an
/// entry with other bytes becomes `phrase <address>` (or the bare
/// address), or, without an address of printable ASCII, one phrase of
/// encoded words.
std::string addresslistvalue(std::string_view list);

/// "Name: value" folded at kMaxHeaderLine characters where the value has a
/// blank to fold at (in an address list, only blanks outside quoted
/// strings and angle brackets), with LF line ends, the last included.
std::string headerline(std::string_view name, std::string_view value, bool addresslist);

/// A display name as mail gives it, decoded into UTF-8: encoded words in
/// Q or B form in windows-1252, iso-8859-1, utf-8 or us-ascii decoded
/// (the blanks between two of them dropped), other bytes read as
/// Windows-1252, control characters made blanks, blanks at the ends
/// removed. Encoded words in another character set stay as they are.
std::string decodedname(std::string_view raw);

}  // namespace drombix::cabinet
