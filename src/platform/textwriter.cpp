#include "platform/textwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ioerror.h"

namespace drombix {

namespace {
// The first buffer of a text expected to hold n bytes: n and this much
// more, so that the cleaner's room for a batch fits behind the whole text
// and a text of about the expected length is handed over once, at its end.
constexpr std::size_t kAhead = std::size_t{128} << 10;
constexpr std::size_t kPage = 4096;

std::size_t firstbuffer(std::uint64_t expect) {
    if (expect == 0 || expect >= BufferDrain::kBufSize) return BufferDrain::kBufSize;
    const auto n = static_cast<std::size_t>(expect) + kAhead;
    return std::min(BufferDrain::kBufSize, (n + kPage - 1) / kPage * kPage);
}
}  // namespace

TextWriter::TextWriter() = default;

TextWriter::~TextWriter() { discard(); }

// An early end: the drain is stopped and the temporary file removed,
// so that an earlier file of the output's name stays as it was.
void TextWriter::discard() noexcept {
    if (!open_) return;
    dropbuffers();
    file_.discard();
}

// Stops the drain and lets the buffers go; the file is the caller's.
void TextWriter::dropbuffers() noexcept {
    if (drain_ != nullptr) (void)drain_->finish();
    drain_.reset();
    open_ = false;
    buf_ = nullptr;
    room_ = 0;
    used_ = 0;
}

bool TextWriter::open(const std::string& path, const FileId& input) {
    discard();
    path_ = path;
    input_ = input;
    return opened(file_.create(path));
}

bool TextWriter::open(const OutputDir& dir, const std::string& name, const std::string& shown, const FileId& input) {
    discard();
    path_ = shown;
    input_ = input;
    return opened(file_.create(dir, name, shown));
}

bool TextWriter::opened(bool created) {
    helddrain_.reset();
    heldtext_ = nullptr;
    heldsize_ = 0;
    holdshort_ = false;
    if (!created) return false;
    errcode_.store(0);
    open_ = true;
    buf_ = nullptr;
    used_ = 0;
    expect_ = 0;
    make_ = plaindrain;
    held_ = false;
    return true;
}

// The buffers are made with the first write: a file created before the
// prompt and written much later holds no memory until then.
void TextWriter::ensure() {
    if (drain_ != nullptr) return;
    OutputFile* file = &file_;
    drain_ = make_(
        [this, file](const char* p, std::size_t n) {
            if (file->writeall(p, n)) return true;
            errcode_.store(errno);
            return false;
        },
        firstbuffer(expect_));
    if (expect_ > 0) drain_->expect(static_cast<std::size_t>(std::min<std::uint64_t>(expect_, SIZE_MAX)));
    buf_ = drain_->current();
    room_ = drain_->room();
    used_ = 0;
}

void TextWriter::leaveempty() {
    if (!open_) return;
    dropbuffers();
    file_.leaveempty();
}

void TextWriter::fail(int code) const { throw IoError(IoStep::write, path_, code); }

void TextWriter::checkfailed() const {
    if (drain_ != nullptr && drain_->failed()) fail(errcode_.load());
}

void TextWriter::handover() {
    if (held_) throw Full{};
    checkfailed();
    buf_ = drain_->handover(used_);
    room_ = drain_->room();
    used_ = 0;
    checkfailed();
}

void TextWriter::put(const char* p, std::size_t n) {
    while (n > 0) {
        if (used_ == room_) handover();
        const std::size_t k = std::min(n, room_ - used_);
        std::memcpy(buf_ + used_, p, k);
        used_ += k;
        p += k;
        n -= k;
    }
}

char* TextWriter::space(std::size_t want) {
    ensure();
    checkfailed();
    if (room_ - used_ < want) {
        if (used_ > 0) handover();
        // Only a short first buffer, before anything of it went out.
        if (room_ < want) {
            buf_ = drain_->widen();
            room_ = drain_->room();
        }
    }
    return buf_ + used_;
}

void TextWriter::writeline(const char* p, std::size_t n) {
    ensure();
    checkfailed();
    put(p, n);
    put("\r\n", 2);
}

void TextWriter::writebytes(const char* p, std::size_t n) {
    ensure();
    checkfailed();
    put(p, n);
}

void TextWriter::write(std::string_view text) {
    ensure();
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

void TextWriter::closewritten(bool keepread) {
    if (!open_) return;
    // Without readers, or with a short text kept whole for heldtext(),
    // close() has nothing to wait for.
    if (drain_ == nullptr || drain_->readers() == 0 || (holdshort_ && drain_->handed() == 0)) {
        close(keepread);
        return;
    }
    if (used_ > 0) {
        drain_->handlast(used_);
        used_ = 0;
    }
    bool ok = drain_->written();
    int code = errcode_.load();
    errno = 0;
    if (ok) ok = file_.finish(keepread);
    if (!ok && code == 0) code = errno;
    buf_ = nullptr;
    // As in close(): the readers end before a file that failed goes.
    if (!ok) drain_.reset();
    endfile(ok, code);
}

void TextWriter::endreaders() {
    if (open_) return;
    drain_.reset();
}

void TextWriter::close(bool keepread) {
    if (!open_) return;
    // The readers take the last buffer too; without readers, it is written
    // here, and so is a whole text kept for heldtext().
    const bool hold = holdshort_ && drain_ != nullptr && drain_->readers() > 0 && drain_->handed() == 0;
    if (drain_ != nullptr && drain_->readers() > 0 && used_ > 0 && !hold) {
        drain_->handlast(used_);
        used_ = 0;
    }
    bool ok = drain_ == nullptr || drain_->finish();
    int code = errcode_.load();
    errno = 0;
    if (ok && used_ > 0) ok = file_.writeall(buf_, used_);
    if (ok) ok = file_.finish(keepread);
    if (!ok && code == 0) code = errno;
    if (ok && hold) {
        heldtext_ = buf_;
        heldsize_ = used_;
        helddrain_ = std::move(drain_);
    }
    used_ = 0;
    drain_.reset();
    buf_ = nullptr;
    endfile(ok, code);
}

void TextWriter::endfile(bool ok, int code) {
    open_ = false;
    if (!ok) {
        file_.discard();
        fail(code);
    }
    errno = 0;
    if (!file_.movein(input_)) {
        code = errno;
        file_.discard();
        fail(code);
    }
}

}  // namespace drombix
