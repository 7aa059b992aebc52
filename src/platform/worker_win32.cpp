#include <windows.h>

#include <memory>
#include <thread>

#include "platform/worker.h"

namespace drombix {

// Windows commits a thread's stack as it grows and sets no address-space
// limit of this kind, so the standard thread serves.
unsigned usableprocessors() {
    DWORD_PTR mine = 0;
    DWORD_PTR all = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &all) != 0 && mine != 0) {
        unsigned n = 0;
        for (; mine != 0; mine &= mine - 1) ++n;
        return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1u;
}

Worker::~Worker() { join(); }

void Worker::start(std::function<void()> fn) {
    auto t = std::make_unique<std::thread>(std::move(fn));
    handle_ = t.release();
}

void Worker::join() {
    if (handle_ == nullptr) return;
    std::unique_ptr<std::thread> t(static_cast<std::thread*>(handle_));
    handle_ = nullptr;
    t->join();
}

}  // namespace drombix
