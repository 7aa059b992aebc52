/*
 * Removes the noted temporary files when a signal or std::terminate ends the process.
 * prepareprocess fills closed standard descriptors and then calls installcleanup, whose handlers
 * reach removeone through removetemps for each noted name. The signal handler then raises the same
 * signal with its default action, so the parent process still sees which signal ended the run.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "platform/cleanup.h"
#include "platform/outputdir.h"

namespace drombix {

void removeone(int dirfd, const char* name, bool tree) noexcept {
    const int at = dirfd >= 0 ? dirfd : AT_FDCWD;
    if (tree) {
        removetree(at, name);
    } else {
        (void)::unlinkat(at, name, 0);
    }
}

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
        // A signal already ignored at start, as SIGHUP is under nohup, stays ignored.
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
        // Only EBADF means closed; an open descriptor is left alone.
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is this one.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            (void)::dup2(null, fd);
            (void)::close(null);
        }
    }
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    installcleanup();
}

}  // namespace drombix
