// Text of the cabinet made safe and readable for the pages of the HTML
// archive: UTF-8 from the cabinet's Windows-1252, references for the
// characters HTML gives a meaning, header words decoded, and the two kinds
// of body (plain text, and HTML rewritten to a harmless subset for a
// sandboxed frame).
#pragma once

#include <string>
#include <string_view>


namespace drombix::cabinet {

/// UTF-8 for display: text that is valid UTF-8 stays as it is, any other
/// is read as Windows-1252. Control characters other than tab and line
/// feed, C1 controls and noncharacters become U+FFFD, CR LF and 0x7F
/// become line feeds.
std::string displaytext(std::string_view s);

/// Display text with & < > " ' as references: safe in element content
/// and in quoted attribute values alike.
std::string esc(std::string_view s);
/// The same for text that is UTF-8 already (made by the program).
std::string escutf8(std::string_view s);

/// A header value for display, as UTF-8 without references: encoded words
/// decoded as display names are, the rest read as Windows-1252, line ends
/// and control characters made blanks.
std::string headerdisplay(std::string_view value);

/// A plain body, as displaytext() gives it, as escaped text for a <pre>
/// element: http://, https:// and www. links become links that open in a
/// new tab.
std::string plainbody(std::string_view display);

/// The text of an HTML body (as displaytext() gives it) without its tags,
/// for the search index.
std::string htmlwords(std::string_view display);

/// Whether a reader may follow a link to `href` from the archive: http,
/// https, mailto and ftp addresses; javascript:, data: and every other
/// kind are shown, not followed.
bool followable(std::string_view href);

/// An HTML body rewritten to a harmless subset: no script, style sheet,
/// form, frame, object, meta or base element, no event handler; images
/// shown as the text of their alt; links to http, https, mailto and ftp
/// open in a new tab with rel="noopener noreferrer", every other link is
/// shown with its address and not followed; inline styles without
/// url(), imports or escapes. The result is well nested, with every
/// character reference valid. `display` is the body as displaytext() gives it.
std::string safehtml(std::string_view display);

}  // namespace drombix::cabinet
