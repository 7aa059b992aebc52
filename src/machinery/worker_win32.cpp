#include <memory>
#include <thread>

#include "machinery/worker.h"

namespace drombix {

// Windows commits a thread's stack as it grows and sets no address-space
// limit of this kind, so the standard thread serves.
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
