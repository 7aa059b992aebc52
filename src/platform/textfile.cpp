#include "platform/textfile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <exception>
#include <mutex>
#include <new>

#include "drombix.h"
#include "platform/fileid.h"
#include "platform/worker.h"

namespace drombix {

namespace {
// Large enough that writes reach the system in big blocks, small enough to
// keep a cleaning run's memory flat.
constexpr std::size_t kBufSize = 1 << 20;
static_assert(TextWriter::kMaxRoom <= kBufSize, "space() fits in one buffer");
// Buffers of a writer: one being filled, the others queued for or in the
// write. Writing the 1 GiB cleaned text file took 0.55-0.8 s of system time
// on its own, 27% of a cleaning run in the kernel's copy alone; a thread
// doing the writes lets the cleaning go on meanwhile. Four buffers leave
// the filling side two whole buffers of slack when one write, or one
// reader, is slow.
constexpr std::size_t kSlots = 4;
// With readers, the ring is larger than the processor's last-level cache
// (32 MiB here): the readers run on other cores, and a buffer refilled
// while their caches still hold its lines costs the filling side a round
// trip to those cores for each line, its stores stalling. A -be run on the
// 1 GiB corpus took 0.72 s (median of nine) with 4 buffers, 0.71 s with
// 16, 0.68 s with 32 and 0.58 s with 64, for 60 MiB more memory in runs
// that build lists; buffers are made only as the text fills them.
constexpr std::size_t kReaderSlots = 64;
}  // namespace

// ---------------------------------------------------------------- writer

// The buffers and the queue shared with the writing thread and the readers.
// The caller fills buffer number `published`, in slot published % ring;
// each thread takes the buffers in order and counts them in `taken`. A slot
// is filled again only once every thread has taken its buffer.
struct TextWriter::Pipe {
    static constexpr std::size_t kMaxReaders = 2;

    std::unique_ptr<char[]> slot[kReaderSlots];
    std::size_t len[kReaderSlots] = {};
    std::size_t ring = kSlots;  // slots in use: kReaderSlots once a reader is added
    std::mutex m;
    std::condition_variable cv;  // any change of published, taken or stop
    std::size_t published = 0;
    std::size_t taken[1 + kMaxReaders] = {};  // the writing thread's, then each reader's
    WriteReader* readers[kMaxReaders] = {};
    bool lost[kMaxReaders] = {};  // no thread for this reader
    std::size_t nreaders = 0;
    bool stop = false;
    // Set by the thread at the first failed write; later buffers are
    // dropped, so the file stays a true prefix of what it should hold.
    std::atomic<bool> failed{false};
    Worker th[1 + kMaxReaders];

    std::size_t oldest() const {
        std::size_t o = taken[0];
        for (std::size_t k = 1; k <= nreaders; ++k) {
            if (!lost[k - 1]) o = std::min(o, taken[k]);
        }
        return o;
    }
};

namespace {

// Thread k: 0 writes the buffers to fp, the others hand them to their reader.
void pipeloop(TextWriter::Pipe& p, std::size_t k, std::FILE* fp) {
    std::unique_lock<std::mutex> lk(p.m);
    for (;;) {
        p.cv.wait(lk, [&p, k] { return p.taken[k] < p.published || p.stop; });
        if (p.taken[k] == p.published) return;
        const std::size_t i = p.taken[k] % p.ring;
        lk.unlock();
        if (k > 0) {
            p.readers[k - 1]->take(p.slot[i].get(), p.len[i]);
        } else if (!p.failed.load() && std::fwrite(p.slot[i].get(), 1, p.len[i], fp) != p.len[i]) {
            p.failed.store(true);
        }
        lk.lock();
        ++p.taken[k];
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
    fp_ = createfile(path);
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

void TextWriter::addreader(WriteReader& r) {
    Pipe& p = *pipe_;
    if (p.nreaders < Pipe::kMaxReaders && p.published == 0) {
        p.readers[p.nreaders++] = &r;
        p.ring = kReaderSlots;
    }
}

void TextWriter::publish() {
    Pipe& p = *pipe_;
    p.len[p.published % p.ring] = used_;
    // Started before the buffer is queued: should a start fail, nothing
    // is queued that no thread would take.
    std::FILE* fp = fp_;
    if (!p.th[0].joinable()) p.th[0].start([&p, fp] { pipeloop(p, 0, fp); });
    for (std::size_t k = 1; k <= p.nreaders; ++k) {
        if (p.th[k].joinable() || p.lost[k - 1]) continue;
        try {
            p.th[k].start([&p, k, fp] { pipeloop(p, k, fp); });
        } catch (const std::exception&) {
            // The file does not need the reader: it goes without.
            std::lock_guard<std::mutex> lk(p.m);
            p.lost[k - 1] = true;
            p.readers[k - 1]->lost();
        }
    }
    {
        std::lock_guard<std::mutex> lk(p.m);
        ++p.published;
    }
    p.cv.notify_all();
}

void TextWriter::handover() {
    checkfailed();
    publish();
    Pipe& p = *pipe_;
    {
        // The next slot is free once every thread has taken the buffer it held.
        std::unique_lock<std::mutex> lk(p.m);
        p.cv.wait(lk, [&p] { return p.published - p.oldest() < p.ring; });
    }
    std::unique_ptr<char[]>& next = p.slot[p.published % p.ring];
    if (next == nullptr) {
        try {
            next.reset(new char[kBufSize]);
        } catch (const std::bad_alloc&) {
            // No memory for one more buffer: once every thread has taken
            // the one just handed over, it serves again. Nothing but the
            // speed depends on how many buffers there are.
            std::unique_lock<std::mutex> lk(p.m);
            p.cv.wait(lk, [&p] { return p.oldest() == p.published; });
            next = std::move(p.slot[(p.published - 1) % p.ring]);
        }
    }
    buf_ = next.get();
    used_ = 0;
    checkfailed();
}

bool TextWriter::finish() {
    Pipe& p = *pipe_;
    {
        std::lock_guard<std::mutex> lk(p.m);
        p.stop = true;
    }
    p.cv.notify_all();
    for (Worker& t : p.th) t.join();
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
    // The readers take the last buffer too; without readers, it is written here.
    if (pipe_->nreaders > 0 && used_ > 0) {
        publish();
        used_ = 0;
    }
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
