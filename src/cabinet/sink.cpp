/*
 * Gathers small writes in a buffer and puts the finished file in place only at close(), which
 * flushes, finishes and then moves it. A failed step goes through fail(), which discards the file
 * and throws.
 */
#include "cabinet/sink.h"

#include <algorithm>
#include <cerrno>

#include "platform/ioerror.h"

namespace drombix::cabinet {

bool FileSink::open(const std::string& path, const FileId& input) {
    path_ = path;
    input_ = input;
    buf_.clear();
    return file_.create(path);
}

void FileSink::expect(std::uint64_t bytes) {
    buf_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kBuffer)));
}

void FileSink::fail() {
    // Saved first, because discarding the file may change errno.
    const int code = errno;
    file_.discard();
    buf_.clear();
    throw IoError(IoStep::write, path_, code);
}

void FileSink::flush() {
    if (buf_.empty()) return;
    if (!file_.writeall(buf_.data(), buf_.size())) fail();
    buf_.clear();
}

void FileSink::write(std::string_view bytes) {
    if (!file_.isopen()) return;
    if (buf_.size() + bytes.size() > kBuffer) {
        flush();
        // The flush has already written the earlier bytes, so a large piece can go straight to the
        // file in order.
        if (bytes.size() >= kBuffer) {
            if (!file_.writeall(bytes.data(), bytes.size())) fail();
            return;
        }
    }
    buf_.append(bytes.data(), bytes.size());
}

void FileSink::close() {
    if (!file_.isopen()) return;
    flush();
    if (!file_.finish()) fail();
    if (!file_.movein(input_)) fail();
}

void FileSink::discard() noexcept {
    buf_.clear();
    file_.discard();
}

}  // namespace drombix::cabinet
