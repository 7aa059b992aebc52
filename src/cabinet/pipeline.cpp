#include "cabinet/pipeline.h"

#include <algorithm>
#include <memory>
#include <cstdint>
#include <new>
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
// message as `m` holds it; of a streamed body only begin().
void formatitem(MailJob& job, const Message& m, const std::vector<Consumer*>& consumers) {
    MailItem& item = job.item;
    item.damaged = m.damaged;
    item.streamed = m.streamed;
    item.header = headerof(m, item.sender, item.when);
    job.outs.assign(consumers.size(), MessageOut{});
    for (std::size_t i = 0; i < consumers.size(); ++i) {
        const Consumer& c = *consumers[i];
        if (!c.formats()) continue;
        MessageOut& out = job.outs[i];
        c.begin(item, out);
        if (item.streamed) continue;
        if (!item.damaged) c.body(item, m.body, out);
        c.end(item, out);
    }
}

void freerecord(MailJob& job) {
    job.rec.clear();
    job.rec.shrink_to_fit();
}

void release(MailJob& job, KeepRoom* room) {
    if (room != nullptr && job.kept != 0) room->used.fetch_sub(job.kept, std::memory_order_relaxed);
    job.kept = 0;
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
    freerecord(job);
}

// Inflates the pieces a part at a time, each part to `f`; whether the
// stream was sound.
template <typename F>
bool inflateeach(const std::vector<std::string_view>& pieces, std::size_t cap, F&& f) {
    constexpr std::size_t kPart = std::size_t{64} << 10;
    const std::unique_ptr<char[]> buf(new char[kPart]);
    Inflater in(pieces, cap);
    while (in.state() == Inflater::State::going) {
        const std::size_t n = in.read(buf.get(), kPart);
        if (n != 0) f(std::string_view(buf.get(), n));
    }
    return in.state() == Inflater::State::done;
}

std::vector<std::string_view> piecesof(const MailJob& job) {
    std::vector<std::string_view> pieces;
    for (const auto& p : job.mail.pieces) {
        pieces.emplace_back(reinterpret_cast<const char*>(job.rec.data()) + p.first, p.second);
    }
    return pieces;
}

// Inflates a compressed body, keeping it in `inflated` while it fits the
// room; past that, only looked through. False when it cannot be decoded.
bool inflatebody(MailJob& job, std::string& inflated, HtmlScan& scan, bool& big, KeepRoom* room) {
    const std::size_t each = room != nullptr ? room->each : SIZE_MAX;
    big = false;
    job.inflated = 0;
    return inflateeach(piecesof(job), job.cap, [&](std::string_view part) {
        job.inflated += part.size();
        if (!big) {
            bool fits = inflated.size() + part.size() <= each;
            if (fits && room != nullptr) {
                const std::size_t before = room->used.fetch_add(part.size(), std::memory_order_relaxed);
                if (before + part.size() > room->all) {
                    room->used.fetch_sub(part.size(), std::memory_order_relaxed);
                    fits = false;
                } else {
                    job.kept += part.size();
                }
            }
            if (fits) {
                inflated.append(part.data(), part.size());
                return;
            }
            big = true;
            scan.feed(inflated);
            release(job, room);
            std::string().swap(inflated);
        }
        scan.feed(part);
    });
}

}  // namespace

void formatjob(MailJob& job, const std::vector<Consumer*>& consumers, std::uint64_t allowance, KeepRoom* room) {
    const MailData& d = job.mail;
    MailItem& item = job.item;
    item.mail = &d;
    item.folder = job.folder;
    item.folderid = job.folderid;
    item.recovered = job.recovered;
    item.partial = job.partial;
    item.compressed = !d.pieces.empty();
    try {
        Message m;
        m.mail = &d;
        m.context = item.context;
        m.folder = job.folder;
        m.recovered = job.recovered;
        std::string inflated;
        if (item.compressed) {
            std::size_t total = 0;
            for (const auto& p : d.pieces) total += p.second;
            job.cap = static_cast<std::size_t>(std::min<std::uint64_t>(inflatecap(total), allowance));
            HtmlScan scan;
            bool big = false;
            m.damaged = !inflatebody(job, inflated, scan, big, room);
            m.body = inflated;
            if (big && !m.damaged && !d.broken) {
                m.streamed = true;
                m.html = scan.found();
            }
        } else if (job.source != nullptr) {
            // A body too big to hold stays in the file: looked through here,
            // read again in its turn.
            if (job.intext.bodylength != 0 && !d.broken) {
                HtmlScan scan;
                eachbodypart(*job.source, job.intext, [&](std::string_view part) { scan.feed(part); });
                m.streamed = true;
                m.html = scan.found();
            }
        } else {
            m.body = splitoldheader(d.text).body;
        }
        if (d.broken) m.damaged = true;
        if (job.partial && (m.damaged || (!m.streamed && m.body.empty()))) {
            item.damaged = true;
            item.dropped = true;
        } else {
            formatitem(job, m, consumers);
        }
    } catch (const std::bad_alloc&) {
        // Too big for the memory there is: the message goes on without its body.
        release(job, room);
        if (job.partial) {
            item.damaged = true;
            item.dropped = true;
            item.streamed = false;
        } else {
            formatdamaged(job, consumers);
        }
    }
    if (!item.streamed) freerecord(job);
}

void streamjob(MailJob& job, const std::vector<Consumer*>& consumers) {
    if (!job.item.streamed) return;
    constexpr std::size_t kFlush = std::size_t{256} << 10;
    const auto each = [&](std::string_view part) {
        for (std::size_t i = 0; i < consumers.size(); ++i) {
            if (!consumers[i]->formats()) continue;
            consumers[i]->body(job.item, part, job.outs[i]);
            if (job.outs[i].text.size() >= kFlush) consumers[i]->flushbody(job.item, job.outs[i]);
        }
    };
    if (job.source != nullptr && !job.item.compressed) {
        eachbodypart(*job.source, job.intext, each);
    } else {
        // The same stream as on the formatting thread, so the same bytes and verdict.
        (void)inflateeach(piecesof(job), job.cap, each);
    }
    for (std::size_t i = 0; i < consumers.size(); ++i) {
        if (consumers[i]->formats()) consumers[i]->end(job.item, job.outs[i]);
    }
    freerecord(job);
}

unsigned MessagePipeline::threadsthatpay() {
    const unsigned cores = std::thread::hardware_concurrency();
    // The core count may be reported as 0 when unknown, which also means no threads. Two cores
    // give 1 thread, eight give 4.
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
            formatjob(*slot.job, consumers_, allowance(), &room_);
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
            release(job, &room_);
            if (job.partial) {
                job.item.dropped = true;
                job.item.streamed = false;
                freerecord(job);
            } else {
                formatdamaged(job, consumers_);
            }
        } else {
            spent_.store(spent + job.inflated, std::memory_order_relaxed);
        }
    }
    job.outs.resize(consumers_.size());
    if (!job.item.dropped) {
        streamjob(job, consumers_);
        for (std::size_t i = 0; i < consumers_.size(); ++i) consumers_[i]->take(job.item, job.outs[i]);
    }
    freerecord(job);
    release(job, &room_);
    if (formats_) written_(job.item);
}

void MessagePipeline::submit(std::unique_ptr<MailJob> job) {
    if (workers_.empty()) {
        if (formats_) {
            formatjob(*job, consumers_, allowance(), &room_);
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
