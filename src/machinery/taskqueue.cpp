/*
 * Worker threads take tasks from the front of one queue, and one mutex guards the state they share
 * with the poster. Workers sleep on work_, the poster on room_. A task runs unlocked, and the
 * first exception kept is thrown on the caller's thread by the next post() or drain().
 */
#include "machinery/taskqueue.h"

#include <utility>

namespace drombix {

TaskQueue::TaskQueue(unsigned threads, std::size_t maxbytes) : maxbytes_(maxbytes) {
    for (unsigned i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        try {
            w->start([this] { loop(); });
        } catch (...) {
            break;  // fewer threads, or none: the rest runs on the caller's
        }
        workers_.push_back(std::move(w));
    }
}

TaskQueue::~TaskQueue() {
    {
        const std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        queue_.clear();
    }
    work_.notify_all();
    // Joined without mu_, which loop() must take again before it can see stop_.
    for (auto& w : workers_) w->join();
}

void TaskQueue::loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Task t = std::move(queue_.front());
        queue_.pop_front();
        bytes_ -= t.bytes;
        ++running_;
        lock.unlock();
        std::exception_ptr error;
        try {
            t.run();
        } catch (...) {
            error = std::current_exception();
        }
        // Frees what the task captured while unlocked and before running_ drops, so drain() cannot
        // return normally ahead of it.
        t.run = nullptr;
        lock.lock();
        --running_;
        if (error && !error_) error_ = error;
        room_.notify_all();
    }
}

void TaskQueue::rethrow(std::unique_lock<std::mutex>& lock) {
    if (!error_) return;
    std::exception_ptr e = error_;
    error_ = nullptr;
    lock.unlock();
    std::rethrow_exception(e);
}

void TaskQueue::post(std::function<void()> task, std::size_t bytes) {
    if (workers_.empty()) {
        task();
        return;
    }
    std::unique_lock<std::mutex> lock(mu_);
    rethrow(lock);
    // An empty queue admits a task of any size: with maxbytes_ 100, one of 150 waits just for
    // that, while one of 50 waits behind 60 queued.
    room_.wait(lock, [&] { return queue_.empty() || bytes_ + bytes <= maxbytes_ || error_; });
    rethrow(lock);
    queue_.push_back(Task{std::move(task), bytes});
    bytes_ += bytes;
    work_.notify_one();
}

void TaskQueue::drain() {
    if (workers_.empty()) return;
    std::unique_lock<std::mutex> lock(mu_);
    room_.wait(lock, [this] { return (queue_.empty() && running_ == 0) || error_; });
    rethrow(lock);
}

}  // namespace drombix
