#include "platform/cleanup.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

namespace drombix {

namespace {
// A run has at most nine outputs; the slots also serve a process that runs
// again (the tests, the fuzzers), as every owner forgets its file.
constexpr std::size_t kSlots = 32;
// What a slot holds: where the name is, whether it is a folder, and the
// name; a heap copy published whole, which a handler only reads.
struct Temp {
    int dirfd;
    bool tree;
    char name[1];  // as long as the name and its NUL
};
std::atomic<Temp*> gtemps[kSlots];
}  // namespace

void removeone(int dirfd, const char* name, bool tree) noexcept;  // per system, async-signal-safe

int notetemp(int dirfd, const std::string& name, bool tree) {
    void* room = ::operator new(sizeof(Temp) + name.size());
    auto* t = static_cast<Temp*>(room);
    t->dirfd = dirfd;
    t->tree = tree;
    std::memcpy(t->name, name.c_str(), name.size() + 1);
    for (std::size_t i = 0; i < kSlots; ++i) {
        Temp* expected = nullptr;
        if (gtemps[i].compare_exchange_strong(expected, t)) return static_cast<int>(i);
    }
    ::operator delete(room);
    return -1;
}

void forgettemp(int token) {
    if (token < 0 || static_cast<std::size_t>(token) >= kSlots) return;
    Temp* t = gtemps[token].exchange(nullptr);
    if (t != nullptr) ::operator delete(static_cast<void*>(t));
}

void removetemps() noexcept {
    for (std::size_t i = 0; i < kSlots; ++i) {
        const Temp* t = gtemps[i].load();
        if (t != nullptr) removeone(t->dirfd, t->name, t->tree);
    }
}

}  // namespace drombix
