// Many small files written on a few threads: a folder of one file per
// message spends most of its time in the system's creating, writing and
// closing of each file, which runs in parallel across files. The caller
// names the files in its own order; the threads only write them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/outputdir.h"
#include "platform/worker.h"

namespace drombix {

class FilePool {
public:
    /// Files inside `root` (which outlives the pool), on `threads` writing
    /// threads; with 0 (or when none can be started) each file is written
    /// by write() itself.
    FilePool(const OutputDir& root, unsigned threads);
    /// Waits for the files queued, then stops the threads.
    ~FilePool();
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;

    /// A modification time that leaves the one the system gives.
    static constexpr std::int64_t kNow = INT64_MIN;

    /// Queues the file `rel` inside the root (which must not exist) with
    /// `bytes`, its modification time `utc` (or kNow); waits while too much is on its
    /// way. False, with the system's error code in `code`, once any file
    /// has failed; nothing more is written then.
    bool write(std::string rel, std::string bytes, std::int64_t utc, int& code);
    /// Waits until every file queued is written; false as write().
    bool drain(int& code);

    /// The writing threads that pay on this machine.
    static unsigned threadsthatpay();

private:
    struct Job {
        std::string rel;
        std::string bytes;
        std::int64_t utc = 0;
    };
    void loop();
    int writeone(const Job& job) const;

    const OutputDir& root_;
    std::mutex mu_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<Job> queue_;
    std::size_t bytes_ = 0;    // of the jobs queued
    std::size_t busy_ = 0;     // jobs a thread has taken and not finished
    int error_ = 0;            // the first failure's code
    std::size_t idle_ = 0;     // threads waiting for work
    bool waiting_ = false;     // the caller waits for room or for the end
    bool stop_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace drombix
