#include "cabinet/sink.h"

#include <cerrno>

#include "platform/ioerror.h"
#include "platform/textwriter.h"

namespace drombix::cabinet {

FileSink::~FileSink() {
    if (fp_ != nullptr) {
        if (!buf_.empty()) (void)std::fwrite(buf_.data(), 1, buf_.size(), fp_);
        (void)std::fclose(fp_);
    }
}

bool FileSink::open(const std::string& path) {
    path_ = path;
    fp_ = createfile(path);
    buf_.reserve(kBuffer);
    return fp_ != nullptr;
}

void FileSink::flush() {
    if (buf_.empty()) return;
    const std::size_t want = buf_.size();
    const std::size_t n = std::fwrite(buf_.data(), 1, want, fp_);
    buf_.clear();
    if (n != want) throw IoError(IoStep::write, path_, errno);
}

void FileSink::write(std::string_view bytes) {
    if (fp_ == nullptr) return;
    if (buf_.size() + bytes.size() > kBuffer) {
        flush();
        if (bytes.size() >= kBuffer) {
            if (std::fwrite(bytes.data(), 1, bytes.size(), fp_) != bytes.size()) throw IoError(IoStep::write, path_, errno);
            return;
        }
    }
    buf_.append(bytes.data(), bytes.size());
}

void FileSink::close() {
    if (fp_ == nullptr) return;
    std::FILE* fp = fp_;
    bool ok = true;
    if (!buf_.empty()) ok = std::fwrite(buf_.data(), 1, buf_.size(), fp) == buf_.size();
    buf_.clear();
    fp_ = nullptr;
    if (std::fclose(fp) != 0) ok = false;
    if (!ok) throw IoError(IoStep::write, path_, errno);
}

}  // namespace drombix::cabinet
