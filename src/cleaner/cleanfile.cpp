// The cleaning filter: raw cabinet bytes in, lines of printable text out.
#include <cstring>

#include "cleaner/cleaner.h"

namespace drombix {

namespace {

// A line longer than this is wrapped at its last space.
constexpr std::size_t kWrapAt = 90;
// The most characters a line may hold before an 'A' iteration stores one
// more: the line end and the terminating zero must still fit in `s`.
constexpr std::size_t kMaxLine = kLineSize - 2;

struct Cleaning {
    LineBuf& s;
    TextWriter& out;
    std::size_t j = 0;  // characters in s
    int n = 1;          // space flag: a run byte stores a space only while it is 1
};

void store(Cleaning& st, int c) { st.s.s[st.j++] = static_cast<char>(c); }

void lineend(Cleaning& st) {
    if (st.j == 0) return;
    st.out.writeline(st.s.s, st.j);
    std::memset(st.s.s, 0, sizeof st.s.s);
    st.j = 0;
}

// Splits at the last space, which is dropped, and carries the rest forward;
// a line without a space is written whole.
void wrap(Cleaning& st) {
    char* s = st.s.s;
    const void* sp = nullptr;
    for (std::size_t i = st.j; i > 0; --i) {
        if (s[i - 1] == ' ') {
            sp = s + i - 1;
            break;
        }
    }
    if (sp == nullptr) {
        st.out.writeline(s, st.j);
        std::memset(s, 0, sizeof st.s.s);
        st.j = 0;
        return;
    }
    const auto k = static_cast<std::size_t>(static_cast<const char*>(sp) - s);
    st.out.writeline(s, k);
    const std::size_t rest = st.j - k - 1;
    std::memmove(s, s + k + 1, rest);
    std::memset(s + rest, 0, sizeof st.s.s - rest);
    st.j = rest;
}

}  // namespace

void cleanfile(ByteStream& in, TextWriter& out, LineBuf& s) {
    Cleaning st{s, out};
    while (!in.eof() && !in.error()) {
        const int c1 = in.getc();
        if (c1 == ByteStream::kEof && in.error()) break;
        if (c1 == 'A') {
            // 'A' iterations skip the wrap test; without this bound a long run
            // of them would overflow the line buffer.
            if (st.j >= kMaxLine) wrap(st);
            store(st, aolctl(in) != 0 ? ' ' : 'A');
            continue;
        }
        if (c1 >= 0x20 && c1 <= 0x7E) {
            store(st, c1);
            st.n = 1;
        } else if (c1 == 0x08) {
            store(st, c1);
        } else if (c1 == 0x0A || c1 == 0x7F) {
            lineend(st);
        } else {
            if (st.n == 1) store(st, ' ');
            st.n = 0;
        }
        if (st.j > kWrapAt) wrap(st);
    }
}

}  // namespace drombix
