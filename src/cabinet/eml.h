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

/// emlfrommbox() a piece at a time: the pieces of one mbox message, cut
/// anywhere, give the same bytes as the whole. Between pieces it keeps
/// only the count of a line's leading '>', how much of "From " followed
/// them, and an LF held back in case it is the message's last byte.
class EmlFromMbox {
public:
    /// The next piece of the message; appends what it makes to `out`.
    void feed(std::string_view piece, std::string& out);
    /// The message ends (its last LF, if held, is dropped); ready for the next.
    void end(std::string& out);

private:
    void flushstart(bool quoted, std::string& out);
    bool first_ = true;     // in the "From " line, which is left out
    bool start_ = true;     // at the start of a line, nothing of it written yet
    bool lf_ = false;       // an LF held back
    std::size_t gt_ = 0;    // the '>' that begin the line, held back
    std::size_t from_ = 0;  // then this much of "From ", held back
};

/// The moment of the "From " line of `mbox` (seconds since 1970 UTC);
/// false when the line does not end in the asctime form.
bool fromlinetime(std::string_view mbox, std::int64_t& utc);

}  // namespace drombix::cabinet
