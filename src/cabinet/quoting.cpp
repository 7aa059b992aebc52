#include "cabinet/quoting.h"

namespace drombix::cabinet {

void BodyQuoter::flushstart(std::string& out) {
    out.append(gt_, '>');
    out.append("From ", from_);
    gt_ = 0;
    from_ = 0;
    start_ = false;
    open_ = true;
}

void BodyQuoter::feed(std::string_view part, std::string& out) {
    static constexpr char kFrom[] = "From ";
    std::size_t i = 0;
    const std::size_t n = part.size();
    while (i < n) {
        const char c = part[i];
        if (start_) {
            if (from_ == 0 && c == '>') {
                ++gt_;
                ++i;
                continue;
            }
            if (c == kFrom[from_]) {
                ++i;
                if (++from_ == 5) {
                    out += '>';
                    flushstart(out);
                }
                continue;
            }
            flushstart(out);
            continue;  // c again, in the line
        }
        if (cr_) {
            cr_ = false;
            if (c != '\n') out += '\r';
        }
        if (c == '\n' || c == '\x7f') {
            out += '\n';
            start_ = true;
            open_ = false;
            ++i;
            continue;
        }
        if (c == '\r') {
            cr_ = true;
            ++i;
            continue;
        }
        // The rest of the line up to the next byte that needs a look.
        std::size_t e = i + 1;
        while (e < n && part[e] != '\n' && part[e] != '\r' && part[e] != '\x7f') ++e;
        out.append(part.data() + i, e - i);
        i = e;
    }
}

void BodyQuoter::end(std::string& out) {
    if (start_ && (gt_ != 0 || from_ != 0)) flushstart(out);
    if (cr_) {
        out += '\r';
        cr_ = false;
    }
    if (open_) out += '\n';
    start_ = true;
    open_ = false;
}

}  // namespace drombix::cabinet
