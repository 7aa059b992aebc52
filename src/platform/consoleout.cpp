#include "platform/consoleout.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>

#include "platform/retry.h"
#endif

namespace drombix {

namespace {
#ifdef _WIN32
// The descriptors are in text mode, so each "\n" becomes the console's CR LF.
long long writesome(int fd, const char* p, std::size_t n) {
    return _write(fd, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
#else
long long writesome(int fd, const char* p, std::size_t n) {
    return retryintr([&] { return ::write(fd, p, n); });
}
#endif

// Writes all of `p` to `fd` unless `error` is set or a write fails, which
// then sets it.
void writeall(int fd, const char* p, std::size_t n, int& error) {
    while (n > 0 && error == 0) {
        const long long k = writesome(fd, p, n);
        if (k <= 0) {
            error = k < 0 && errno != 0 ? errno : EIO;
            return;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
}
}  // namespace

ConsoleOut::ConsoleOut() = default;

ConsoleOut::~ConsoleOut() { flush(); }

void ConsoleOut::emit(const char* p, std::size_t n) { writeall(1, p, n, error_); }

void ConsoleOut::flush() {
    emit(buf_, used_);
    used_ = 0;
}

void ConsoleOut::write(const char* p, std::size_t n) {
    if (n <= kSize - used_) {
        if (n != 0) std::memcpy(buf_ + used_, p, n);
        used_ += n;
        return;
    }
    flush();
    if (n < kSize) {
        std::memcpy(buf_, p, n);
        used_ = n;
    } else {
        emit(p, n);
    }
}

void ErrorOut::write(const char* p, std::size_t n) { writeall(2, p, n, error_); }

}  // namespace drombix
