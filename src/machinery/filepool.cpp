#include "machinery/filepool.h"

#include <algorithm>
#include <cerrno>

#include "platform/leaffile.h"

namespace drombix {

namespace {

// What may be on its way at once: enough to keep the threads busy, little
// enough that memory stays small.
constexpr std::size_t kMaxJobs = 512;
constexpr std::size_t kMaxBytes = std::size_t{8} << 20;
// A waiting thread is woken once this much is queued, not for every file:
// waking one costs the caller about as much as the system's creating of a
// small file.
constexpr std::size_t kWakeJobs = 32;
constexpr std::size_t kWakeBytes = std::size_t{1} << 20;

}  // namespace

unsigned FilePool::threadsthatpay() {
    const unsigned cores = usableprocessors();
    // Files of one folder are created one at a time by the system; past
    // three threads they mostly wait for each other (1 GiB cabinet, 270 000
    // messages: 12.2 s on the caller alone, 6.3 s on two threads, 5.9 s on
    // three, 6.3 s on four, 8.1 s on six).
    return cores <= 1 ? 0 : std::min(cores - 1, 3u);
}

FilePool::FilePool(const OutputDir& root, unsigned threads) : root_(root) {
    for (unsigned i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        try {
            w->start([this] { loop(); });
        } catch (...) {
            break;
        }
        workers_.push_back(std::move(w));
    }
}

FilePool::~FilePool() {
    {
        std::unique_lock<std::mutex> lock(mu_);
        waiting_ = true;
        if (!queue_.empty()) work_.notify_all();
        room_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
        stop_ = true;
    }
    work_.notify_all();
    for (auto& w : workers_) w->join();
}

int FilePool::writeone(const Job& job) const {
    LeafFile f;
    if (!f.create(root_, job.rel) || !f.write(job.bytes.data(), job.bytes.size()) ||
        (job.utc != kNow && !f.settime(job.utc))) {
        const int code = errno;
        (void)f.close();
        return code != 0 ? code : EIO;
    }
    if (!f.close()) return errno != 0 ? errno : EIO;
    return 0;
}

void FilePool::loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        ++idle_;
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        const bool skip = error_ != 0;
        lock.unlock();
        const int code = skip ? 0 : writeone(job);
        lock.lock();
        --busy_;
        bytes_ -= job.bytes.size();
        if (code != 0 && error_ == 0) error_ = code;
        if (waiting_) room_.notify_all();
    }
}

bool FilePool::write(std::string rel, std::string bytes, std::int64_t utc, int& code) {
    if (workers_.empty()) {
        if (error_ == 0) error_ = writeone(Job{std::move(rel), std::move(bytes), utc});
        code = error_;
        return error_ == 0;
    }
    std::unique_lock<std::mutex> lock(mu_);
    if (error_ == 0 && (queue_.size() >= kMaxJobs || bytes_ >= kMaxBytes)) {
        waiting_ = true;
        // Woken once a quarter of the room is free again, not for every file.
        room_.wait(lock, [this] {
            return error_ != 0 || (queue_.size() <= kMaxJobs * 3 / 4 && bytes_ <= kMaxBytes * 3 / 4);
        });
        waiting_ = false;
    }
    if (error_ != 0) {
        code = error_;
        return false;
    }
    bytes_ += bytes.size();
    queue_.push_back(Job{std::move(rel), std::move(bytes), utc});
    if (idle_ > 0 && (queue_.size() >= kWakeJobs || bytes_ >= kWakeBytes)) work_.notify_one();
    return true;
}

bool FilePool::drain(int& code) {
    std::unique_lock<std::mutex> lock(mu_);
    waiting_ = true;
    if (!queue_.empty()) work_.notify_all();
    room_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    waiting_ = false;
    code = error_;
    return error_ == 0;
}

}  // namespace drombix
