#include "platform/console.h"
#include "platform/cleanup.h"
#include "platform/retry.h"

#include <cerrno>
#include <csignal>
#include <cstddef>

#include <termios.h>
#include <unistd.h>

namespace drombix {

namespace {

constexpr unsigned char kEscape = 0x1B;

// The settings to put back. A signal handler needs them too, so they live at
// file scope; only getch writes them, and only while it holds the terminal.
struct termios gsaved {};
volatile std::sig_atomic_t gholding = 0;

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// A signal that ends the process while the terminal is raw would leave the
// user's shell without echo: restore, remove the run's temporary files,
// then die of the signal as before.
extern "C" void restoreanddie(int sig) {
    if (gholding != 0) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gsaved);
    removetemps();
    std::signal(sig, SIG_DFL);
    (void)::raise(sig);
}

// Raw mode for the life of the object; the destructor restores the settings
// and the signal dispositions on every path out of getch.
class RawTerminal {
public:
    RawTerminal() {
        if (::tcgetattr(STDIN_FILENO, &gsaved) != 0) return;
        for (std::size_t i = 0; i < kCount; ++i) {
            struct sigaction act {};
            act.sa_handler = restoreanddie;
            sigemptyset(&act.sa_mask);
            (void)::sigaction(kSignals[i], &act, &old_[i]);
        }
        gholding = 1;
        struct termios raw = gsaved;
        // No echo, no line editing, no signal keys (Ctrl-C arrives as 3), no
        // flow control (Ctrl-S and Ctrl-Q arrive as keys too).
        raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
        raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ok_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (gholding == 0) return;
        (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gsaved);
        gholding = 0;
        for (std::size_t i = 0; i < kCount; ++i) (void)::sigaction(kSignals[i], &old_[i], nullptr);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool ok() const { return ok_; }

    // Discards what follows the key within a tenth of a second and returns
    // how many bytes that was: the rest of a key's escape sequence comes at
    // once, and none of it must be left for the shell to read.
    std::size_t drain() {
        struct termios wait {};
        if (::tcgetattr(STDIN_FILENO, &wait) != 0) return 0;
        wait.c_cc[VMIN] = 0;
        wait.c_cc[VTIME] = 1;
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &wait) != 0) return 0;
        std::size_t total = 0;
        unsigned char junk[64];
        ssize_t n = 0;
        while ((n = ::read(STDIN_FILENO, junk, sizeof junk)) > 0) total += static_cast<std::size_t>(n);
        return total;
    }

private:
    static constexpr std::size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction old_[kCount] {};
    bool ok_ = false;
};

// One byte from standard input; -1 at its end or on an error.
int readbyte() {
    unsigned char c = 0;
    const ssize_t n = retryintr([&] { return ::read(STDIN_FILENO, &c, 1); });
    return n == 1 ? c : -1;
}

}  // namespace

bool stdoutisterminal() { return ::isatty(STDOUT_FILENO) != 0; }
bool stderristerminal() { return ::isatty(STDERR_FILENO) != 0; }

void clrscr() {
    if (::isatty(STDOUT_FILENO) == 0) return;
    static const char kClear[] = "\x1b[2J\x1b[H";
    std::size_t done = 0;
    while (done < sizeof kClear - 1) {
        const ssize_t n = retryintr([&] { return ::write(STDOUT_FILENO, kClear + done, sizeof kClear - 1 - done); });
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

int getch() {
    // Standard input that is no terminal belongs to the caller (a script's
    // loop reading names, a pipe): nothing of it is read, and the run goes on.
    if (::isatty(STDIN_FILENO) == 0) return 0;
    RawTerminal term;
    const int c = readbyte();
    if (c < 0) return 0;
    if (!term.ok()) return c;
    const std::size_t rest = term.drain();
    // A lone Escape is a key with a code; Escape with more bytes behind it is a
    // cursor or function key, which has none.
    return c == kEscape && rest > 0 ? 0 : c;
}

}  // namespace drombix
