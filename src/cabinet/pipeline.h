// Messages are formatted (their bodies inflated, their headers made) on
// worker threads while the reader goes on through the file, and written to
// the mbox file in the order they were read. Inflating is most of the
// work of an mbox export of compressed mail.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cabinet/mail.h"
#include "cabinet/mbox.h"
#include "cabinet/sink.h"
#include "platform/worker.h"

namespace drombix::cabinet {

/// One message: its record's bytes and what was read of them, then the
/// text of the mbox file made from them.
struct MailJob {
    std::vector<unsigned char> rec;
    MailData mail;
    std::string folder;
    const MailContext* context = nullptr;  ///< what the run knows beyond this mail
    std::string text;        ///< the message as the mbox holds it
    bool compressed = false; ///< the body was stored compressed
    bool damaged = false;    ///< the body could not be decoded
    std::uint64_t inflated = 0;  ///< bytes the body inflated to
};

/// Inflates the body, to at most `allowance` bytes, and makes the
/// message's text; frees the record's bytes.
void formatjob(MailJob& job, std::uint64_t allowance = UINT64_MAX);

/// The most bytes all compressed bodies of a cabinet file of `size` bytes
/// inflate to together: 1000 times its size, at most 4 GiB or 16 times its
/// size where that is more.
std::uint64_t inflatebudget(std::uint64_t size);

class MessagePipeline {
public:
    /// `threads` formatting threads; 0 formats each message as it comes.
    /// `written` is called on the caller's thread for each message written.
    /// The bodies inflate to `budget` bytes together, at most: a body that
    /// would go past it, in the order written, is exported as damaged.
    MessagePipeline(Sink& mbox, unsigned threads, std::function<void(const MailJob&)> written,
                    std::uint64_t budget = UINT64_MAX);
    /// Stops the threads; messages not yet written are dropped.
    ~MessagePipeline();
    MessagePipeline(const MessagePipeline&) = delete;
    MessagePipeline& operator=(const MessagePipeline&) = delete;

    /// Queues a message, writing those before it that are done; waits while
    /// too many are on their way. Throws what writing or formatting threw.
    void submit(std::unique_ptr<MailJob> job);
    /// Writes every message still on its way.
    void finish();

    /// The formatting threads that pay on this machine.
    static unsigned threadsthatpay();

private:
    struct Slot {
        std::unique_ptr<MailJob> job;
        std::size_t bytes = 0;  // the record's
        bool done = false;
        std::exception_ptr error;
    };
    void loop();
    void writefront(std::unique_lock<std::mutex>& lock);
    void write(MailJob& job);
    std::uint64_t allowance() const;

    Sink& mbox_;
    const std::uint64_t budget_;
    // Inflated bytes of the bodies written so far; formatting threads read
    // it to stop a body that cannot fit any more early.
    std::atomic<std::uint64_t> spent_{0};
    std::function<void(const MailJob&)> written_;
    std::mutex mu_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::unique_ptr<Slot>> queue_;  // in the order submitted
    std::size_t taken_ = 0;                    // slots of queue_ a thread has taken
    std::size_t bytes_ = 0;                    // record bytes on their way
    bool stop_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace drombix::cabinet
