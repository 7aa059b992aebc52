#include "platform/consoleout.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace drombix {

namespace {
#ifdef _WIN32
// The descriptor is in text mode, so each "\n" becomes the console's CR LF.
long long writesome(const char* p, std::size_t n) {
    return _write(1, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
#else
long long writesome(const char* p, std::size_t n) {
    ssize_t k;
    do {
        k = ::write(STDOUT_FILENO, p, n);
    } while (k < 0 && errno == EINTR);
    return k;
}
#endif
}  // namespace

ConsoleOut::ConsoleOut() { setp(buf_, buf_ + kSize); }

ConsoleOut::~ConsoleOut() { drain(); }

void ConsoleOut::emit(const char* p, std::size_t n) {
    while (n > 0 && error_ == 0) {
        const long long k = writesome(p, n);
        if (k <= 0) {
            error_ = k < 0 && errno != 0 ? errno : EIO;
            return;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
}

void ConsoleOut::drain() {
    emit(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buf_, buf_ + kSize);
}

ConsoleOut::int_type ConsoleOut::overflow(int_type c) {
    drain();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int ConsoleOut::sync() {
    drain();
    return 0;
}

std::streamsize ConsoleOut::xsputn(const char* p, std::streamsize n) {
    const auto len = static_cast<std::size_t>(n);
    const auto room = static_cast<std::size_t>(epptr() - pptr());
    if (len <= room) {
        std::memcpy(pptr(), p, len);
        pbump(static_cast<int>(len));
    } else {
        drain();
        if (len < kSize) {
            std::memcpy(pptr(), p, len);
            pbump(static_cast<int>(len));
        } else {
            emit(p, len);
        }
    }
    return n;
}

}  // namespace drombix
