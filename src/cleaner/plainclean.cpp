// The cleaning rules, one byte at a time. For each byte of the file, and
// once for the end of the file:
// - 'A' starts the marker test on its look-ahead (markers.h): a marker
//   found stores a space and passes over the marker's skip, counted from
//   the 'A'; else the 'A' is stored. A line of 126 characters is wrapped
//   before the 'A' stores, and no wrap test follows it.
// - a printable byte (0x20-0x7E) is stored and sets the space flag;
//   backspace is stored; line feed and DEL end the line, written with
//   CR LF unless empty; any other byte, and the end of the file, store a
//   space while the flag is set, and clear it.
// - a line longer than 90 characters is then wrapped: written up to its
//   last space, which is dropped, the rest carried on; a line without a
//   space is written whole, but for a 127th character, which carries on.
// The unfinished last line is not written.
#include <algorithm>
#include <cstring>

#include "cleaner/cleaner.h"
#include "cleaner/markers.h"

namespace drombix {

namespace {

using clean::Byte;

struct PlainLine {
    TextWriter& out;
    char text[kLineSize] = {};
    std::size_t j = 0;  // characters in the line
    bool flag = true;   // a run byte stores a space only while it is set

    void put(char c) { text[j++] = c; }

    void end() {
        if (j != 0) out.writeline(text, j);
        j = 0;
    }

    void wrap() {
        std::size_t k = j;  // 1 + the place of the last space, 0 when there is none
        while (k > 0 && text[k - 1] != ' ') --k;
        const std::size_t written = k == 0 ? std::min(j, clean::kMaxLine) : k - 1;
        const std::size_t from = k == 0 ? written : k;
        out.writeline(text, written);
        std::memmove(text, text + from, j - from);
        j -= from;
    }

    void run() {
        if (flag) put(' ');
        flag = false;
    }
};

// The look-ahead of the 'A' at p, with avail bytes left in the file's
// block: at most kLook bytes, up to and with the first line feed, cut at
// the first zero byte.
std::size_t looklen(const Byte* p, std::size_t avail) {
    std::size_t len = std::min(avail, kLook);
    if (const void* lf = std::memchr(p, '\n', len)) len = static_cast<std::size_t>(static_cast<const Byte*>(lf) - p) + 1;
    if (const void* nul = std::memchr(p, 0, len)) len = static_cast<std::size_t>(static_cast<const Byte*>(nul) - p);
    return len;
}

}  // namespace

void cleanplain(ByteStream& in, TextWriter& out, LineBuf& s) {
    PlainLine ln{out};
    for (;;) {
        std::size_t avail = in.buffered();
        if (avail < kLook) {
            avail = in.fill(kLook);
            if (in.error()) break;
        }
        if (avail == 0) {
            // The end of the file: a run byte, then the wrap test.
            if (in.getc() == ByteStream::kEof && in.error()) break;
            ln.run();
            if (ln.j > clean::kWrapAt) ln.wrap();
            break;
        }
        const Byte* p = in.peek();
        const Byte c = p[0];
        switch (clean::kKinds.kind[c]) {
        case clean::kA: {
            if (ln.j >= clean::kMaxLine) ln.wrap();
            const std::size_t skip = markerskip(reinterpret_cast<const char*>(p), looklen(p, avail));
            if (skip == 0) {
                ln.put('A');
                in.advance(1);
            } else {
                ln.put(' ');
                if (skip <= avail) {
                    in.advance(skip);
                } else {
                    in.seek(in.tell() + static_cast<std::int64_t>(skip));
                }
            }
            continue;
        }
        case clean::kText:
            ln.put(static_cast<char>(c));
            ln.flag = true;
            break;
        case clean::kBack:
            ln.put(static_cast<char>(c));
            break;
        case clean::kEnd:
            ln.end();
            break;
        default:
            ln.run();
            break;
        }
        in.advance(1);
        if (ln.j > clean::kWrapAt) ln.wrap();
    }
    // `s` ends with the unfinished line, then zero bytes.
    const std::size_t j = std::min(ln.j, sizeof s.s - 1);
    std::memcpy(s.s, ln.text, j);
    std::memset(s.s + j, 0, sizeof s.s - j);
}

}  // namespace drombix
