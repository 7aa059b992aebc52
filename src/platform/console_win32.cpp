// The console on Windows: the screen is cleared and one key read through the
// console API; when a handle is not a console (a pipe, a file, no handle at
// all) the same rules as on every other platform apply.
#include "platform/console.h"

#include "platform/winapi.h"

#include <cstdio>

namespace drombix {

namespace {

// True when `h` is a console handle; GetConsoleMode fails on pipes and files.
bool isconsole(HANDLE h, DWORD& mode) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Keys that only change what the next key means; a DOS getch never returns
// for them, so neither does this one.
bool ismodifier(WORD vk) {
    switch (vk) {
        case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
        case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
        case VK_MENU: case VK_LMENU: case VK_RMENU:
        case VK_LWIN: case VK_RWIN:
        case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

// Puts the saved input mode back on every way out of the key read.
class ModeGuard {
public:
    ModeGuard(HANDLE h, DWORD mode) : h_(h), mode_(mode) {}
    ~ModeGuard() { SetConsoleMode(h_, mode_); }
    ModeGuard(const ModeGuard&) = delete;
    ModeGuard& operator=(const ModeGuard&) = delete;

private:
    HANDLE h_;
    DWORD mode_;
};

// While a key is awaited, a break signal is turned into a key instead of
// ending the process: Ctrl-C into code 3, Ctrl-Break into a key without a
// code. With processed input off a console delivers Ctrl-C as a key anyway,
// but Ctrl-Break always comes as a signal, and so does Ctrl-C where the
// console sits on a terminal whose driver raises the interrupt itself.
BOOL WINAPI breakaskey(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    INPUT_RECORD rec{};
    rec.EventType = KEY_EVENT;
    rec.Event.KeyEvent.bKeyDown = TRUE;
    rec.Event.KeyEvent.wRepeatCount = 1;
    rec.Event.KeyEvent.wVirtualKeyCode = event == CTRL_C_EVENT ? static_cast<WORD>('C') : static_cast<WORD>(VK_CANCEL);
    rec.Event.KeyEvent.uChar.AsciiChar = event == CTRL_C_EVENT ? '\x03' : '\0';
    DWORD put = 0;
    WriteConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), &rec, 1, &put);
    return TRUE;
}

// Installs breakaskey for the life of the object.
class BreakGuard {
public:
    BreakGuard() { SetConsoleCtrlHandler(breakaskey, TRUE); }
    ~BreakGuard() { SetConsoleCtrlHandler(breakaskey, FALSE); }
    BreakGuard(const BreakGuard&) = delete;
    BreakGuard& operator=(const BreakGuard&) = delete;
};

// One key press from the console: its character code, 0 for a key without
// one. Processed input is off while reading, so Ctrl-C arrives as code 3
// instead of ending the process.
int readkey(HANDLE h, DWORD mode) {
    ModeGuard guard(h, mode);
    BreakGuard breaks;
    SetConsoleMode(h, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                  ENABLE_ECHO_INPUT));
    for (;;) {
        INPUT_RECORD rec;
        DWORD got = 0;
        // A failing read would fail again at once; take it as a key that
        // continues, as the end of a non-console input is.
        if (ReadConsoleInputA(h, &rec, 1, &got) == 0) return 0;
        if (got == 0 || rec.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = rec.Event.KeyEvent;
        if (key.bKeyDown == 0 || ismodifier(key.wVirtualKeyCode)) continue;
        return static_cast<unsigned char>(key.uChar.AsciiChar);
    }
}

}  // namespace

bool stdoutisterminal() {
    DWORD mode = 0;
    return isconsole(GetStdHandle(STD_OUTPUT_HANDLE), mode);
}

bool stderristerminal() {
    DWORD mode = 0;
    return isconsole(GetStdHandle(STD_ERROR_HANDLE), mode);
}

void clrscr() {
    std::fflush(stdout);
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!isconsole(h, mode)) return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(h, &info) == 0) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD home = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(h, ' ', cells, home, &done);
    FillConsoleOutputAttribute(h, info.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(h, home);
}

int getch() {
    // The prompt must be on the screen before the wait begins.
    std::fflush(stdout);
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Standard input that is no console (a pipe, a file, no handle at all)
    // belongs to the caller: nothing of it is read, and the run goes on.
    if (isconsole(h, mode)) return readkey(h, mode);
    return 0;
}

}  // namespace drombix
