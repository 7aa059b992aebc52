#include "platform/textfile.h"

#include <algorithm>
#include <cstring>

#include "drombix.h"

namespace drombix {

namespace {
// Large enough that writes reach the system in big blocks, small enough to
// keep a cleaning run's memory flat.
constexpr std::size_t kBufSize = 1 << 20;
}  // namespace

// ---------------------------------------------------------------- writer

TextWriter::~TextWriter() {
    if (fp_ == nullptr) return;
    // An early end: write out what is buffered, but a failure here cannot be
    // reported any more, since the run is already ending on another error.
    if (used_ > 0) (void)std::fwrite(buf_.get(), 1, used_, fp_);
    (void)std::fclose(fp_);
}

bool TextWriter::open(const std::string& path) {
    path_ = path;
    fp_ = std::fopen(path.c_str(), "wb");
    if (fp_ == nullptr) return false;
    // Not zeroed: only the bytes written are ever read, and a short file
    // then touches a page or two of the buffer, not all of them.
    buf_.reset(new char[kBufSize]);
    used_ = 0;
    return true;
}

void TextWriter::flush() {
    if (used_ == 0) return;
    const std::size_t want = used_;
    used_ = 0;
    if (std::fwrite(buf_.get(), 1, want, fp_) != want) throw writefailure(path_);
}

void TextWriter::put(const char* p, std::size_t n) {
    while (n > 0) {
        if (used_ == kBufSize) flush();
        const std::size_t k = std::min(n, kBufSize - used_);
        std::memcpy(buf_.get() + used_, p, k);
        used_ += k;
        p += k;
        n -= k;
    }
}

void TextWriter::writeline(const char* p, std::size_t n) {
    put(p, n);
    put("\r\n", 2);
}

void TextWriter::write(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    while (n > 0) {
        const void* nl = std::memchr(p, '\n', n);
        if (nl == nullptr) {
            put(p, n);
            return;
        }
        const auto k = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
        writeline(p, k);
        p += k + 1;
        n -= k + 1;
    }
}

void TextWriter::close() {
    if (fp_ == nullptr) return;
    std::FILE* fp = fp_;
    bool ok = true;
    if (used_ > 0) ok = std::fwrite(buf_.get(), 1, used_, fp) == used_;
    used_ = 0;
    if (std::fflush(fp) != 0 || std::ferror(fp)) ok = false;
    fp_ = nullptr;
    if (std::fclose(fp) != 0) ok = false;
    buf_.reset();
    if (!ok) throw writefailure(path_);
}

// ---------------------------------------------------------------- reader

TextReader::~TextReader() { close(); }

bool TextReader::open(const std::string& path) {
    close();
    path_ = path;
    fp_ = std::fopen(path.c_str(), "rb");
    if (fp_ == nullptr) return false;
    buf_.reset(new char[kBufSize]);
    pos_ = len_ = 0;
    atend_ = false;
    return true;
}

void TextReader::close() {
    if (fp_ == nullptr) return;
    (void)std::fclose(fp_);
    fp_ = nullptr;
}

bool TextReader::fill() {
    if (atend_) return false;
    pos_ = 0;
    len_ = std::fread(buf_.get(), 1, kBufSize, fp_);
    if (len_ == 0) {
        if (std::ferror(fp_)) {
            throw Failure(housemsg("Unable to read File " + path_ + " !", "Please check the disk."));
        }
        atend_ = true;
        return false;
    }
    return true;
}

bool TextReader::getline(char* buf, std::size_t size) {
    std::size_t n = 0;
    bool any = false;
    while (n + 1 < size) {
        if (pos_ == len_ && !fill()) break;
        // Copy up to the next line feed, or as much as fits, in one go.
        const char* p = buf_.get() + pos_;
        std::size_t k = std::min(len_ - pos_, size - 1 - n);
        const void* nl = std::memchr(p, '\n', k);
        const bool found = nl != nullptr;
        if (found) k = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
        std::memcpy(buf + n, p, k);
        n += k;
        pos_ += k;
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
    if (n > 0 && buf[n - 1] == '\r' && (pos_ < len_ || fill()) && buf_[pos_] == '\n') {
        buf[n - 1] = '\n';
        ++pos_;
    }
    buf[n] = '\0';
    return any;
}

void TextReader::rewind() {
    if (fp_ == nullptr) return;
    std::rewind(fp_);
    pos_ = len_ = 0;
    atend_ = false;
}

}  // namespace drombix
