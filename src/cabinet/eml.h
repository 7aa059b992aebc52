// One message as a file of its own (NAME.messages/.../NNNNN subject.eml):
// made from the message as the mbox holds it, so that both carry the same
// header and body. The file is RFC 5322 text with CR LF line ends, without
// the mbox's "From " line and without its ">From" quoting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace drombix::cabinet {

/// Appends the message `mbox` (one message of the mbox: its "From " line,
/// header, body and the empty line that ends it; LF line ends, mboxrd
/// quoting) to `out` as an .eml file's bytes: the "From " line and the
/// ending empty line left out, one '>' taken off every line that matches
/// ^>+From , every LF made CR LF.
void emlfrommbox(std::string_view mbox, std::string& out);

/// The moment of the "From " line of `mbox` (seconds since 1970 UTC);
/// false when the line does not end in the asctime form.
bool fromlinetime(std::string_view mbox, std::int64_t& utc);

}  // namespace drombix::cabinet
