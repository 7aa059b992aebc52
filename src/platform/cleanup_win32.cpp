#include "platform/winapi.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/cleanup.h"
#include "platform/outputdir.h"

namespace drombix {

// The names are whole paths here: a folder is not held by a descriptor.
void removeone(int, const char* name, bool tree) noexcept {
    if (tree) {
        removetree(-1, name);
    } else {
        (void)DeleteFileW(widepath(name).c_str());
    }
}

namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGBREAK};

extern "C" void removeanddie(int sig) {
    // Must come first: under the default action restored below, the raise ends the process.
    removetemps();
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
}

[[noreturn]] void terminating() {
    removetemps();
    std::abort();
}

// A standard handle the process was started without: the stream goes to NUL.
void nullifmissing(DWORD which, std::FILE* stream, const char* mode) {
    // Null means the process has no such handle, INVALID_HANDLE_VALUE that the query failed.
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) (void)std::freopen("NUL", mode, stream);
}

}  // namespace

void installcleanup() {
    for (const int sig : kEnding) (void)std::signal(sig, removeanddie);
    std::set_terminate(terminating);
}

void prepareprocess() {
    nullifmissing(STD_INPUT_HANDLE, stdin, "rb");
    nullifmissing(STD_OUTPUT_HANDLE, stdout, "w");
    nullifmissing(STD_ERROR_HANDLE, stderr, "w");
    installcleanup();
}

}  // namespace drombix
