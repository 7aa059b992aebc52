#include "platform/cleanup.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace drombix {

namespace {
// A run has at most nine outputs; the slots also serve a process that runs
// again (the tests, the fuzzers), as every owner forgets its file.
constexpr std::size_t kSlots = 32;
// The names, each a heap copy published whole; a handler only reads them.
std::atomic<char*> gtemps[kSlots];
}  // namespace

void removeone(const char* path) noexcept;  // per system, async-signal-safe

int notetemp(const std::string& path) {
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (std::size_t i = 0; i < kSlots; ++i) {
        char* expected = nullptr;
        if (gtemps[i].compare_exchange_strong(expected, copy)) return static_cast<int>(i);
    }
    delete[] copy;
    return -1;
}

void forgettemp(int token) {
    if (token < 0 || static_cast<std::size_t>(token) >= kSlots) return;
    delete[] gtemps[token].exchange(nullptr);
}

void removetemps() noexcept {
    for (std::size_t i = 0; i < kSlots; ++i) {
        const char* p = gtemps[i].load();
        if (p != nullptr) removeone(p);
    }
}

}  // namespace drombix
