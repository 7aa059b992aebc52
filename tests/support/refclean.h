// The cleaning rules stated one step at a time, for the tests and the
// cleaner's fuzz target to hold the block-buffered cleaner against: the
// literal marker test on a byte stream, and a plain byte-by-byte cleaner
// over bytes in memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/bytestream.h"
#include "support/pushback.h"

namespace drombix::test {

/// Reads at most size-1 bytes of `in` into buf, stopping after a line feed
/// or at the end, zero bytes stored like any other; appends a NUL. Returns
/// the count read. Byte by byte, as getc() reads them.
template <class Stream>
std::size_t getline(Stream& in, char* buf, std::size_t size) {
    if (size == 0) return 0;
    std::size_t n = 0;
    while (n + 1 < size) {
        const int c = in.getc();
        if (c == ByteStream::kEof) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n;
}

/// Skip length of the first marker of the table that occurs anywhere in the
/// look-ahead text p[0..n), or 0 when none does.
std::size_t markerskip(const char* p, std::size_t n);

/// The marker test, called right after a read of `fin` returned 'A': 1 when
/// a marker was found and skipped, 0 when `fin` stands at the byte after
/// the 'A'.
int aolctl(PushbackStream& fin);

/// One line of the cleaned text and whether a line-end byte ended it.
struct RefLine {
    std::string text;
    bool byend;
};

/// The cleaned lines of `data`, byte by byte.
std::vector<RefLine> referencelines(const unsigned char* data, std::size_t size);

/// The cleaned text of `f`, each line with its CR LF.
std::string referenceclean(const std::string& f);

}  // namespace drombix::test
