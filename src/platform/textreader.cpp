#include "platform/textreader.h"

#include <algorithm>
#include <cstring>

#include "platform/ioerror.h"

namespace drombix {


// Through the byte stream, whose read-ahead thread takes the kernel's copy
// of the file off the extraction passes: each reads the whole cleaned text
// file, 1 GiB for the benchmark corpus.
bool TextReader::open(const std::string& path) {
    path_ = path;
    return in_.open(path);
}

bool TextReader::adopt(int fd, const std::string& path) {
    path_ = path;
    return in_.adopt(fd);
}

// More bytes in the stream's block; false at the end of the file.
bool TextReader::more() {
    if (in_.fill(1) > 0) return true;
    if (in_.error()) throw IoError(IoStep::read, path_, in_.syscode());
    return false;
}

bool TextReader::getline(char* buf, std::size_t size) {
    std::size_t n = 0;
    bool any = false;
    while (n + 1 < size) {
        if (in_.buffered() == 0 && !more()) break;
        // Copy up to the next line feed, or as much as fits, in one go.
        const char* p = reinterpret_cast<const char*>(in_.peek());
        std::size_t k = std::min(in_.buffered(), size - 1 - n);
        const void* nl = std::memchr(p, '\n', k);
        const bool found = nl != nullptr;
        if (found) k = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
        std::memcpy(buf + n, p, k);
        n += k;
        in_.advance(k);
        any = true;
        if (found) {
            // CR LF reads as one line feed.
            if (n >= 2 && buf[n - 2] == '\r') {
                buf[n - 2] = '\n';
                --n;
            }
            break;
        }
    }
    // A CR at the very end of what fits may be the first half of CR LF: look at
    // the next byte and fold the pair when it is a line feed.
    if (n > 0 && buf[n - 1] == '\r' && (in_.buffered() > 0 || more()) && in_.peek()[0] == '\n') {
        buf[n - 1] = '\n';
        in_.advance(1);
    }
    buf[n] = '\0';
    return any;
}

void TextReader::rewind() {
    if (in_.isopen()) in_.seek(0);
}

}  // namespace drombix
