// A mail body quoted for the mbox a part at a time, for bodies that are
// never held whole: CR LF and 0x7F become LF, every line that matches
// ^>*From  gets one more '>', and the last line gets a line end if it has
// none, the same bytes however the body is cut into parts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace drombix::cabinet {

class BodyQuoter {
public:
    /// Appends the next part of the body, as the mbox holds it, to `out`.
    void feed(std::string_view part, std::string& out);
    /// Ends the body: its last line gets a line end if it has none.
    void end(std::string& out);

private:
    void flushstart(std::string& out);
    bool start_ = true;     // at the start of a line, nothing of it written yet
    std::size_t gt_ = 0;    // the '>' that begin the line, held back
    std::size_t from_ = 0;  // then this much of "From ", held back
    bool cr_ = false;       // a CR held back: dropped before an LF
    bool open_ = false;     // a line has begun and not ended
};

}  // namespace drombix::cabinet
