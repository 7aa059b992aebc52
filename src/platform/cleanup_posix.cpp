#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "platform/cleanup.h"

namespace drombix {

void removeone(const char* path) noexcept { (void)::unlink(path); }

namespace {

constexpr int kEnding[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void removeanddie(int sig) {
    const int saved = errno;
    removetemps();
    errno = saved;
    (void)std::signal(sig, SIG_DFL);
    (void)::raise(sig);
}

[[noreturn]] void terminating() {
    removetemps();
    std::abort();
}

}  // namespace

void installcleanup() {
    for (const int sig : kEnding) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = removeanddie;
        sigemptyset(&act.sa_mask);
        (void)::sigaction(sig, &act, nullptr);
    }
    std::set_terminate(terminating);
}

void prepareprocess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is this one.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            (void)::dup2(null, fd);
            (void)::close(null);
        }
    }
#ifdef __GLIBC__
    // The heap keeps what is freed for what comes next: by default every
    // block from 128 KiB up (a buffer, a list's vector as it doubles) is a
    // mapping of its own, given back when freed, and the heap's top is
    // given back past 128 KiB, so each new one is fresh pages the system
    // must fault in and zero (bench/RESULTS.md, "Fresh pages").
    // Untouched reserve costs nothing.
    (void)::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    (void)::mallopt(M_TRIM_THRESHOLD, 16 << 20);
    (void)::mallopt(M_TOP_PAD, static_cast<int>(kHeapTopPad));
#endif
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    installcleanup();
}

}  // namespace drombix
