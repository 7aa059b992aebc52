#include "platform/textfile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "drombix.h"

namespace drombix {

namespace {
// Large enough that writes reach the system in big blocks, small enough to
// keep a cleaning run's memory flat.
constexpr std::size_t kBufSize = 1 << 20;
static_assert(TextWriter::kMaxRoom <= kBufSize, "space() fits in one buffer");
// Buffers of a writer: one being filled, the others queued for or in the
// write. Writing the 1 GiB cleaned text file took 0.55-0.8 s of system time
// on its own, 27% of a cleaning run in the kernel's copy alone; a thread
// doing the writes lets the cleaning go on meanwhile. Three buffers leave
// the filling side a whole buffer of slack when one write is slow.
constexpr std::size_t kSlots = 3;
}  // namespace

// ---------------------------------------------------------------- writer

// The buffers and the queue shared with the writing thread. The caller
// fills slot `cur`; the `pending` slots before it, in ring order from
// `head`, wait for or are in the write.
struct TextWriter::Pipe {
    std::unique_ptr<char[]> slot[kSlots];
    std::size_t len[kSlots] = {};
    std::size_t cur = 0;  // the caller's alone
    std::mutex m;
    std::condition_variable cv;  // any change of pending or stop
    std::size_t head = 0;
    std::size_t pending = 0;
    bool stop = false;
    // Set by the thread at the first failed write; later buffers are
    // dropped, so the file stays a true prefix of what it should hold.
    std::atomic<bool> failed{false};
    std::thread th;
};

namespace {

void writeloop(TextWriter::Pipe& p, std::FILE* fp) {
    std::unique_lock<std::mutex> lk(p.m);
    for (;;) {
        p.cv.wait(lk, [&p] { return p.pending > 0 || p.stop; });
        if (p.pending == 0) return;
        const std::size_t i = p.head;
        lk.unlock();
        if (!p.failed.load() && std::fwrite(p.slot[i].get(), 1, p.len[i], fp) != p.len[i]) p.failed.store(true);
        lk.lock();
        p.head = (i + 1) % kSlots;
        --p.pending;
        p.cv.notify_all();
    }
}

}  // namespace

TextWriter::TextWriter() = default;

TextWriter::~TextWriter() { discard(); }

void TextWriter::discard() {
    if (fp_ == nullptr) return;
    // An early end: write out what is buffered, but a failure here cannot be
    // reported any more, since the run is already ending on another error.
    if (finish() && used_ > 0) (void)std::fwrite(buf_, 1, used_, fp_);
    (void)std::fclose(fp_);
    fp_ = nullptr;
    pipe_.reset();
    buf_ = nullptr;
    used_ = 0;
}

bool TextWriter::open(const std::string& path) {
    discard();
    path_ = path;
    fp_ = std::fopen(path.c_str(), "wb");
    if (fp_ == nullptr) return false;
    // The buffers are ours; stdio's own would only add a copy.
    (void)std::setvbuf(fp_, nullptr, _IONBF, 0);
    pipe_.reset(new Pipe);
    // Not zeroed: only the bytes written are ever read, and a short file
    // then touches a page or two of the buffer, not all of them. The other
    // buffers are made when the first one is full.
    pipe_->slot[0].reset(new char[kBufSize]);
    buf_ = pipe_->slot[0].get();
    used_ = 0;
    return true;
}

void TextWriter::checkfailed() const {
    if (pipe_ != nullptr && pipe_->failed.load()) throw writefailure(path_);
}

void TextWriter::handover() {
    checkfailed();
    Pipe& p = *pipe_;
    p.len[p.cur] = used_;
    // Started before the buffer is queued: should the start fail, nothing
    // is queued that no thread would write.
    if (!p.th.joinable()) p.th = std::thread(writeloop, std::ref(p), fp_);
    {
        std::lock_guard<std::mutex> lk(p.m);
        ++p.pending;
    }
    p.cv.notify_all();
    p.cur = (p.cur + 1) % kSlots;
    {
        // The slot after the last one queued is free unless all are queued.
        std::unique_lock<std::mutex> lk(p.m);
        p.cv.wait(lk, [&p] { return p.pending < kSlots; });
    }
    if (p.slot[p.cur] == nullptr) p.slot[p.cur].reset(new char[kBufSize]);
    buf_ = p.slot[p.cur].get();
    used_ = 0;
    checkfailed();
}

bool TextWriter::finish() {
    Pipe& p = *pipe_;
    if (p.th.joinable()) {
        {
            std::lock_guard<std::mutex> lk(p.m);
            p.stop = true;
        }
        p.cv.notify_all();
        p.th.join();
    }
    return !p.failed.load();
}

void TextWriter::put(const char* p, std::size_t n) {
    while (n > 0) {
        if (used_ == kBufSize) handover();
        const std::size_t k = std::min(n, kBufSize - used_);
        std::memcpy(buf_ + used_, p, k);
        used_ += k;
        p += k;
        n -= k;
    }
}

char* TextWriter::space(std::size_t want) {
    checkfailed();
    if (kBufSize - used_ < want) handover();
    return buf_ + used_;
}

void TextWriter::writeline(const char* p, std::size_t n) {
    checkfailed();
    put(p, n);
    put("\r\n", 2);
}

void TextWriter::write(std::string_view text) {
    checkfailed();
    const char* p = text.data();
    std::size_t n = text.size();
    while (n > 0) {
        const void* nl = std::memchr(p, '\n', n);
        if (nl == nullptr) {
            put(p, n);
            return;
        }
        const auto k = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
        put(p, k);
        put("\r\n", 2);
        p += k + 1;
        n -= k + 1;
    }
}

void TextWriter::close() {
    if (fp_ == nullptr) return;
    std::FILE* fp = fp_;
    bool ok = finish();
    if (ok && used_ > 0) ok = std::fwrite(buf_, 1, used_, fp) == used_;
    used_ = 0;
    if (std::fflush(fp) != 0 || std::ferror(fp)) ok = false;
    fp_ = nullptr;
    if (std::fclose(fp) != 0) ok = false;
    pipe_.reset();
    buf_ = nullptr;
    if (!ok) throw writefailure(path_);
}

// ---------------------------------------------------------------- reader

// Through the byte stream, whose read-ahead thread takes the kernel's copy
// of the file off the extraction passes: each reads the whole cleaned text
// file, 1 GiB for the benchmark corpus.
bool TextReader::open(const std::string& path) {
    path_ = path;
    return in_.open(path);
}

// More bytes in the stream's block; false at the end of the file.
bool TextReader::more() {
    if (in_.fill(1) > 0) return true;
    if (in_.error()) throw readfailure(path_);
    return false;
}

bool TextReader::getline(char* buf, std::size_t size) {
    std::size_t n = 0;
    bool any = false;
    while (n + 1 < size) {
        if (in_.buffered() == 0 && !more()) break;
        // Copy up to the next line feed, or as much as fits, in one go.
        const char* p = reinterpret_cast<const char*>(in_.peek());
        std::size_t k = std::min(in_.buffered(), size - 1 - n);
        const void* nl = std::memchr(p, '\n', k);
        const bool found = nl != nullptr;
        if (found) k = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
        std::memcpy(buf + n, p, k);
        n += k;
        in_.advance(k);
        any = true;
        if (found) {
            // CR LF reads as one line feed.
            if (n >= 2 && buf[n - 2] == '\r') {
                buf[n - 2] = '\n';
                --n;
            }
            break;
        }
    }
    // A CR at the very end of what fits may be the first half of CR LF: look at
    // the next byte and fold the pair when it is a line feed.
    if (n > 0 && buf[n - 1] == '\r' && (in_.buffered() > 0 || more()) && in_.peek()[0] == '\n') {
        buf[n - 1] = '\n';
        in_.advance(1);
    }
    buf[n] = '\0';
    return any;
}

void TextReader::rewind() {
    if (in_.isopen()) in_.seek(0);
}

}  // namespace drombix
