#include "platform/textwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ioerror.h"

namespace drombix {

namespace {
constexpr std::size_t kBufSize = BufferRing::kBufSize;
}  // namespace

TextWriter::TextWriter() = default;

TextWriter::~TextWriter() { discard(); }

void TextWriter::discard() {
    if (fp_ == nullptr) return;
    // An early end: write out what is buffered, but a failure here cannot be
    // reported any more, since the run is already ending on another error.
    if (ring_->finish() && used_ > 0) (void)std::fwrite(buf_, 1, used_, fp_);
    (void)std::fclose(fp_);
    fp_ = nullptr;
    ring_.reset();
    buf_ = nullptr;
    used_ = 0;
}

bool TextWriter::open(const std::string& path) {
    discard();
    path_ = path;
    fp_ = createfile(path);
    if (fp_ == nullptr) return false;
    // The buffers are ours; stdio's own would only add a copy.
    (void)std::setvbuf(fp_, nullptr, _IONBF, 0);
    errcode_.store(0);
    std::FILE* fp = fp_;
    ring_ = std::make_unique<BufferRing>([this, fp](const char* p, std::size_t n) {
        errno = 0;
        if (std::fwrite(p, 1, n, fp) == n) return true;
        errcode_.store(errno);
        return false;
    });
    buf_ = ring_->current();
    used_ = 0;
    return true;
}

void TextWriter::fail(int code) const { throw IoError(IoStep::write, path_, code); }

void TextWriter::checkfailed() const {
    if (ring_ != nullptr && ring_->failed()) fail(errcode_.load());
}

void TextWriter::addreader(RingReader& r) { ring_->addreader(r); }

void TextWriter::handover() {
    checkfailed();
    buf_ = ring_->handover(used_);
    used_ = 0;
    checkfailed();
}

void TextWriter::put(const char* p, std::size_t n) {
    while (n > 0) {
        if (used_ == kBufSize) handover();
        const std::size_t k = std::min(n, kBufSize - used_);
        std::memcpy(buf_ + used_, p, k);
        used_ += k;
        p += k;
        n -= k;
    }
}

char* TextWriter::space(std::size_t want) {
    checkfailed();
    if (kBufSize - used_ < want) handover();
    return buf_ + used_;
}

void TextWriter::writeline(const char* p, std::size_t n) {
    checkfailed();
    put(p, n);
    put("\r\n", 2);
}

void TextWriter::write(std::string_view text) {
    checkfailed();
    const char* p = text.data();
    std::size_t n = text.size();
    while (n > 0) {
        const void* nl = std::memchr(p, '\n', n);
        if (nl == nullptr) {
            put(p, n);
            return;
        }
        const auto k = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
        put(p, k);
        put("\r\n", 2);
        p += k + 1;
        n -= k + 1;
    }
}

void TextWriter::close() {
    if (fp_ == nullptr) return;
    std::FILE* fp = fp_;
    // The readers take the last buffer too; without readers, it is written here.
    if (ring_->readers() > 0 && used_ > 0) {
        ring_->handlast(used_);
        used_ = 0;
    }
    bool ok = ring_->finish();
    int code = errcode_.load();
    errno = 0;
    if (ok && used_ > 0) ok = std::fwrite(buf_, 1, used_, fp) == used_;
    used_ = 0;
    if (std::fflush(fp) != 0 || std::ferror(fp)) ok = false;
    fp_ = nullptr;
    if (std::fclose(fp) != 0) ok = false;
    if (!ok && code == 0) code = errno;
    ring_.reset();
    buf_ = nullptr;
    if (!ok) fail(code);
}

}  // namespace drombix
