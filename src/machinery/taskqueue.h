// Work handed to threads of its own while the caller goes on: tasks run in
// the order posted on one thread, or in any order on several. What is
// queued is bounded by the bytes the tasks hold, so the caller waits
// rather than let memory grow. Without threads (none asked for, or none
// could be started) each task runs at once on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/worker.h"

namespace drombix {

class TaskQueue {
public:
    /// `threads` threads; at most `maxbytes` of tasks waiting at once.
    TaskQueue(unsigned threads, std::size_t maxbytes);
    /// Stops the threads; tasks not yet begun are dropped.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    /// Queues `task`, which holds about `bytes`; waits while the queue is
    /// full. Throws what an earlier task threw.
    void post(std::function<void()> task, std::size_t bytes);
    /// Waits until every task posted has run; throws what a task threw.
    void drain();

private:
    struct Task {
        std::function<void()> run;
        std::size_t bytes;
    };
    void loop();
    void rethrow(std::unique_lock<std::mutex>& lock);

    std::size_t maxbytes_;
    std::mutex mu_;
    std::condition_variable work_;   // a task was posted, or stop
    std::condition_variable room_;   // a task was taken or done
    std::deque<Task> queue_;
    std::size_t bytes_ = 0;          // of the tasks waiting
    std::size_t running_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace drombix
