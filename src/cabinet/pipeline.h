// Messages are formatted (their bodies inflated, their headers made, each
// consumer's halves that run on threads) on worker threads while the
// reader goes on through the file, and handed to the consumers in the
// order they were read. Inflating is most of the work of an export of
// compressed mail.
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

#include "cabinet/consumer.h"
#include "cabinet/bigmail.h"
#include "cabinet/mail.h"
#include "platform/worker.h"

namespace drombix::cabinet {

/// One message: its record's bytes and what was read of them, then the
/// message as the consumers see it and what each formatting one made of it.
struct MailJob {
    std::vector<unsigned char> rec;
    MailData mail;
    std::string folder;
    std::uint32_t folderid = 0;  ///< MailItem::folderid
    std::string recovered;       ///< MailItem::recovered
    bool partial = false;        ///< found in part in a deleted area: dropped should its body not decode
    MailItem item;
    std::vector<MessageOut> outs;  ///< one for each consumer, in their order
    std::uint64_t inflated = 0;    ///< bytes the body inflated to
    /// A record read in place (bigmail.h): its body text stays in `source`.
    const Source* source = nullptr;
    TextInFile intext;
    std::size_t cap = 0;           ///< the most its body may inflate to
    std::size_t kept = 0;          ///< inflated bytes held for it in KeepRoom
};

/// What the formatting threads may keep of the bodies they inflate: each
/// body up to `each` bytes, and those of all messages not yet taken up to
/// `all` together. A bigger body is only looked through on the formatting
/// thread (decoded or not, HTML or not, how long) and handed on as it is
/// inflated again in the message's turn (MailItem::streamed).
struct KeepRoom {
    std::size_t each = std::size_t{1} << 20;
    std::size_t all = std::size_t{16} << 20;
    std::atomic<std::size_t> used{0};
};

/// Inflates the body, to at most `allowance` bytes, makes the header and
/// runs the formatting halves of `consumers` (those that format); frees the
/// record's bytes, unless the body is to be streamed. A body that cannot
/// get memory is handed on as damaged.
void formatjob(MailJob& job, const std::vector<Consumer*>& consumers, std::uint64_t allowance = UINT64_MAX,
               KeepRoom* room = nullptr);

/// The pieces of a streamed body for `consumers`, in its turn: the body
/// inflated again, each piece to every consumer that formats, their
/// flushbody() between pieces, then their end(). Does nothing for a body kept.
void streamjob(MailJob& job, const std::vector<Consumer*>& consumers);

/// The most bytes all compressed bodies of a cabinet file of `size` bytes
/// inflate to together: 1000 times its size, at most 4 GiB or 16 times its
/// size where that is more.
std::uint64_t inflatebudget(std::uint64_t size);

class MessagePipeline {
public:
    /// Hands each message to the `consumers` that want mail, in their
    /// order; `threads` formatting threads, 0 formats each message as it
    /// comes. `written` is called on the caller's thread for each message
    /// formatted and taken. The bodies inflate to `budget` bytes together,
    /// at most: a body that would go past it, in the order taken, is handed
    /// on as damaged.
    MessagePipeline(const std::vector<Consumer*>& consumers, unsigned threads,
                    std::function<void(const MailItem&)> written, std::uint64_t budget = UINT64_MAX);
    /// Stops the threads; messages not yet written are dropped.
    ~MessagePipeline();
    MessagePipeline(const MessagePipeline&) = delete;
    MessagePipeline& operator=(const MessagePipeline&) = delete;

    /// Queues a message, writing those before it that are done; waits while
    /// too many are on their way. Throws what writing or formatting threw.
    void submit(std::unique_ptr<MailJob> job);
    /// Hands on every message still on its way.
    void finish();
    /// Whether any consumer formats messages.
    bool formats() const { return formats_; }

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
    void take(MailJob& job);
    std::uint64_t allowance() const;

    std::vector<Consumer*> consumers_;
    bool formats_ = false;
    const std::uint64_t budget_;
    // Inflated bytes of the bodies taken so far; formatting threads read
    // it to stop a body that cannot fit any more early.
    std::atomic<std::uint64_t> spent_{0};
    KeepRoom room_;
    std::function<void(const MailItem&)> written_;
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
