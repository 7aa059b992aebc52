// A thread with a small stack. The threads of the streams and of the list
// builders use little stack, and the systems' default of 8 MiB a thread,
// which stays reserved in a cache after the thread ends, counts against an
// address-space limit: under such a limit the lists would get 8 MiB less
// for every thread the run had started.
#pragma once

#include <functional>

namespace drombix {

class Worker {
public:
    /// Stack of each worker: the deepest call of any of them needs a few KiB.
    static constexpr unsigned long kStackSize = 256 * 1024;

    Worker() = default;
    /// Joins a running thread.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    /// Runs `fn` on a new thread; throws std::system_error or std::bad_alloc
    /// when the thread cannot be started. At most one thread at a time.
    void start(std::function<void()> fn);
    bool joinable() const { return handle_ != nullptr; }
    /// Waits for the thread; does nothing when none runs.
    void join();

private:
    void* handle_ = nullptr;
};

/// Processors this process may run on (its affinity mask), at least 1.
unsigned usableprocessors();

}  // namespace drombix
