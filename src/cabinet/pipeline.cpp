#include "cabinet/pipeline.h"

#include <algorithm>
#include <string_view>
#include <thread>

#include "cabinet/inflate.h"
#include "cabinet/message.h"

namespace drombix::cabinet {

namespace {

// Messages on their way at once: enough to keep every thread busy, few
// enough that memory stays small whatever the file's size.
constexpr std::size_t kJobsPerThread = 64;
constexpr std::size_t kMaxBytes = std::size_t{8} << 20;

}  // namespace

std::uint64_t inflatebudget(std::uint64_t size) {
    constexpr std::uint64_t kFew = std::uint64_t{4} << 30;
    const std::uint64_t most = size > kFew / 16 ? size * 16 : kFew;
    return size > most / 1000 ? most : size * 1000;
}

namespace {

// Makes the header and runs the formatting halves of `consumers` on the
// message as `m` holds it.
void formatitem(MailJob& job, const Message& m, const std::vector<Consumer*>& consumers) {
    MailItem& item = job.item;
    item.damaged = m.damaged;
    item.header = headerof(m, item.sender, item.when);
    job.outs.assign(consumers.size(), MessageOut{});
    for (std::size_t i = 0; i < consumers.size(); ++i) {
        const Consumer& c = *consumers[i];
        if (!c.formats()) continue;
        MessageOut& out = job.outs[i];
        c.begin(item, out);
        if (!item.damaged) c.body(item, m.body, out);
        c.end(item, out);
    }
}

// The message again, with its body marked as not decoded.
void formatdamaged(MailJob& job, const std::vector<Consumer*>& consumers) {
    Message m;
    m.mail = &job.mail;
    m.context = job.item.context;
    m.folder = job.folder;
    m.recovered = job.recovered;
    m.damaged = true;
    formatitem(job, m, consumers);
}

}  // namespace

void formatjob(MailJob& job, const std::vector<Consumer*>& consumers, std::uint64_t allowance) {
    const MailData& d = job.mail;
    Message m;
    m.mail = &d;
    m.context = job.item.context;
    m.folder = job.folder;
    m.recovered = job.recovered;
    std::string inflated;
    MailItem& item = job.item;
    item.mail = &d;
    item.folder = job.folder;
    item.folderid = job.folderid;
    item.recovered = job.recovered;
    item.partial = job.partial;
    item.compressed = !d.pieces.empty();
    if (item.compressed) {
        std::vector<std::string_view> pieces;
        std::size_t total = 0;
        for (const auto& p : d.pieces) {
            pieces.emplace_back(reinterpret_cast<const char*>(job.rec.data()) + p.first, p.second);
            total += p.second;
        }
        const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(inflatecap(total), allowance));
        m.damaged = !inflatepieces(pieces, inflated, cap);
        job.inflated = inflated.size();
        m.body = inflated;
    } else {
        m.body = splitoldheader(d.text).body;
    }
    if (d.broken) m.damaged = true;
    if (job.partial && (m.damaged || m.body.empty())) {
        item.damaged = true;
        item.dropped = true;
    } else {
        formatitem(job, m, consumers);
    }
    job.rec.clear();
    job.rec.shrink_to_fit();
}

unsigned MessagePipeline::threadsthatpay() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores <= 1) return 0;
    return std::min(cores - 1, 4u);
}

MessagePipeline::MessagePipeline(const std::vector<Consumer*>& consumers, unsigned threads,
                                 std::function<void(const MailItem&)> written, std::uint64_t budget)
    : budget_(budget), written_(std::move(written)) {
    for (Consumer* c : consumers) {
        if (!c->wants().mail) continue;
        consumers_.push_back(c);
        if (c->formats()) formats_ = true;
    }
    // Without a consumer that formats, each message is taken as it comes.
    if (!formats_) threads = 0;
    for (unsigned i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        try {
            w->start([this] { loop(); });
        } catch (...) {
            // Fewer threads than asked for, or none: the rest is done here.
            break;
        }
        workers_.push_back(std::move(w));
    }
}

MessagePipeline::~MessagePipeline() {
    {
        const std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    work_.notify_all();
    for (auto& w : workers_) w->join();
}

void MessagePipeline::loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || taken_ < queue_.size(); });
        if (stop_) return;
        Slot& slot = *queue_[taken_++];
        lock.unlock();
        try {
            formatjob(*slot.job, consumers_, allowance());
        } catch (...) {
            slot.error = std::current_exception();
        }
        lock.lock();
        slot.done = true;
        // Only the caller's thread waits, and only for the oldest message.
        if (&slot == queue_.front().get()) done_.notify_one();
    }
}

void MessagePipeline::writefront(std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<Slot> slot = std::move(queue_.front());
    queue_.pop_front();
    --taken_;
    bytes_ -= slot->bytes;
    lock.unlock();
    if (slot->error) std::rethrow_exception(slot->error);
    take(*slot->job);
    lock.lock();
}

// What the bodies taken so far leave of the budget: no more than the body
// of the next message taken may take.
std::uint64_t MessagePipeline::allowance() const {
    const std::uint64_t spent = spent_.load(std::memory_order_relaxed);
    return spent >= budget_ ? 0 : budget_ - spent;
}

// Hands a message on in its turn. The budget is charged in the order the
// messages are taken, so the bytes do not depend on the threads.
void MessagePipeline::take(MailJob& job) {
    if (formats_ && job.item.compressed && !job.item.damaged) {
        const std::uint64_t spent = spent_.load(std::memory_order_relaxed);
        if (job.inflated > budget_ - std::min(spent, budget_)) {
            if (job.partial) {
                job.item.dropped = true;
            } else {
                formatdamaged(job, consumers_);
            }
        } else {
            spent_.store(spent + job.inflated, std::memory_order_relaxed);
        }
    }
    job.outs.resize(consumers_.size());
    if (!job.item.dropped) {
        for (std::size_t i = 0; i < consumers_.size(); ++i) consumers_[i]->take(job.item, job.outs[i]);
    }
    if (formats_) written_(job.item);
}

void MessagePipeline::submit(std::unique_ptr<MailJob> job) {
    if (workers_.empty()) {
        if (formats_) {
            formatjob(*job, consumers_, allowance());
        } else {
            job->item.mail = &job->mail;
            job->item.folder = job->folder;
            job->item.folderid = job->folderid;
            job->item.recovered = job->recovered;
            job->item.partial = job->partial;
        }
        take(*job);
        return;
    }
    std::unique_lock<std::mutex> lock(mu_);
    auto slot = std::make_unique<Slot>();
    slot->bytes = job->rec.size();
    slot->job = std::move(job);
    bytes_ += slot->bytes;
    queue_.push_back(std::move(slot));
    work_.notify_one();
    for (;;) {
        while (!queue_.empty() && queue_.front()->done) writefront(lock);
        if (queue_.empty() || (queue_.size() < kJobsPerThread * workers_.size() && bytes_ <= kMaxBytes)) return;
        done_.wait(lock, [this] { return queue_.front()->done; });
    }
}

void MessagePipeline::finish() {
    if (workers_.empty()) return;
    std::unique_lock<std::mutex> lock(mu_);
    while (!queue_.empty()) {
        done_.wait(lock, [this] { return queue_.front()->done; });
        writefront(lock);
    }
}

}  // namespace drombix::cabinet
