#include "cabinet/inflatedstream.h"

#include "cabinet/bigmail.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "cabinet/exports.h"
#include "cabinet/inflate.h"
#include "cabinet/mail.h"
#include "cabinet/pipeline.h"
#include "cabinet/reader.h"
#include "platform/worker.h"
#include "platform/ioerror.h"
#include "platform/randfile.h"

namespace drombix::cabinet {

namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
// How far ahead of the reader, in the file, the records are read: their
// pieces' places cost a few bytes each, their bodies are inflated later.
constexpr std::uint64_t kParseAhead = std::uint64_t{64} << 20;

// Thrown through a walk to end it early.
struct Stopped {};

// The walk's reads: a few small ones a message (an envelope, a record
// head, a record), served from windows of the file kept in memory, so that
// a walk through the tree costs few calls to the system. One thread only.
class WindowSource final : public Source {
public:
    /// Windows of `window` bytes, `slots` of them kept.
    WindowSource(const Source& src, std::size_t window, std::size_t slots)
        : src_(src), size_(window), slots_(slots) {}
    std::uint64_t size() const override { return src_.size(); }
    const unsigned char* inmemory() const override { return src_.inmemory(); }

    bool readat(std::uint64_t off, void* dst, std::size_t n) const override {
        const std::uint64_t size = src_.size();
        if (off > size || n > size - off) return false;
        // Bytes in memory already are copied from where they lie.
        if (n > size_ / 2 || src_.inmemory() != nullptr) return src_.readat(off, dst, n);
        auto* out = static_cast<unsigned char*>(dst);
        while (n > 0) {
            const Slot* s = window(off / size_);
            if (s == nullptr) return false;
            const std::size_t at = static_cast<std::size_t>(off - s->window * size_);
            const std::size_t k = std::min(n, s->have - at);
            std::memcpy(out, s->bytes.data() + at, k);
            out += k;
            off += k;
            n -= k;
        }
        return true;
    }

private:
    struct Slot {
        std::uint64_t window = kNoEnd;
        std::size_t have = 0;
        std::uint64_t used = 0;
        std::vector<unsigned char> bytes;
    };

    // The window `w`, read now unless it is kept; the one used longest ago makes room.
    const Slot* window(std::uint64_t w) const {
        Slot* best = &slots_[0];
        for (Slot& s : slots_) {
            if (s.window == w) {
                s.used = ++clock_;
                return &s;
            }
            if (s.used < best->used) best = &s;
        }
        const std::uint64_t from = w * size_;
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(size_, src_.size() - from));
        best->bytes.resize(len);
        best->window = kNoEnd;
        if (!src_.readat(from, best->bytes.data(), len)) return nullptr;
        best->window = w;
        best->have = len;
        best->used = ++clock_;
        return best;
    }

    const Source& src_;
    const std::size_t size_;
    mutable std::vector<Slot> slots_;
    mutable std::uint64_t clock_ = 0;
};

MailRecord mailrecord(const Record& r, std::uint32_t seq) {
    MailRecord m;
    m.offset = r.offset;
    m.length = r.length;
    m.seq = seq;
    return m;
}

// A small file whole in memory, for the count: bytes held elsewhere, or
// its own, read once into room that is not cleared first.
class BytesSource final : public Source {
public:
    explicit BytesSource(std::size_t n) : own_(new unsigned char[n]), bytes_(own_.get()), size_(n) {}
    BytesSource(const unsigned char* bytes, std::size_t n) : bytes_(bytes), size_(n) {}
    unsigned char* data() { return own_.get(); }
    std::uint64_t size() const override { return size_; }
    const unsigned char* inmemory() const override { return bytes_; }
    bool readat(std::uint64_t off, void* dst, std::size_t n) const override {
        if (off > size_ || n > size_ - off) return false;
        if (n != 0) std::memcpy(dst, bytes_ + off, n);
        return true;
    }

private:
    std::unique_ptr<unsigned char[]> own_;
    const unsigned char* bytes_;
    std::size_t size_;
};

// The records the tree and the index lead to, by file offset, each once.
std::vector<MailRecord> treerecords(const Source& src, const std::function<void()>& poll) {
    std::vector<MailRecord> list;
    std::uint32_t seq = 0;
    walkmailrecords(src, [&](const Record& r) {
        if (poll) poll();
        list.push_back(mailrecord(r, seq++));
    });
    std::sort(list.begin(), list.end(), [](const MailRecord& a, const MailRecord& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.seq < b.seq;
    });
    // Two index numbers that give one offset give one record, taken where
    // it comes first.
    std::size_t k = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (k == 0 || list[k - 1].offset != list[i].offset) list[k++] = list[i];
    }
    list.resize(k);
    return list;
}

// Reads a record as the mail export does: false when the export does not
// take it as a message (too short, no mail, too long to read, or its first
// block fails a check).
bool readbody(const Source& src, const MailRecord& r, std::vector<unsigned char>& buf, MailData& mail,
              RecordBody& out) {
    out.broken = false;
    out.pieces.clear();
    if (r.length < 15) return false;
    if (r.length >= kHeldRecord) {
        // Too big to hold: read where it lies, its pieces only noted.
        TextInFile text;
        const InPlace how = readmailinplace(src, Record{r.offset, r.length}, mail, text);
        if (how == InPlace::nomail) return false;
        // The mail export takes a compressed body only from a record it can hold.
        if (how == InPlace::read && !(r.length > kMaxRecord && !mail.pieces.empty())) {
            out.broken = mail.broken;
            for (const auto& p : mail.pieces) out.pieces.push_back(Piece{r.offset + 8 + p.first, p.second});
            return true;
        }
    }
    if (r.length > kMaxRecord) return false;
    buf.resize(r.length);
    if (!src.readat(r.offset + 8, buf.data(), r.length)) return false;
    if (!readmail(buf.data(), buf.size(), mail)) return false;
    out.broken = mail.broken;
    for (const auto& p : mail.pieces) out.pieces.push_back(Piece{r.offset + 8 + p.first, p.second});
    return true;
}

// The records the mail export may take, in file order, each offset once,
// told to `f` with what they hold and the offset before which every one of
// them has been told. With the cabinet's structure these are all the
// records the index lists: the export takes those the tree's walk leaves
// to it (takenrecords() says which), so that the walk through the tree,
// which goes all over the file, need not come first. Without the
// structure, the records of the scan, which are exactly those taken; the
// scan tells `scanned` too how far it went without finding one, so that a
// reader need not wait for the next record, or the file's end, to go on.
void candidates(const Source& file, const std::function<void()>& poll,
                const std::function<void(const MailRecord&, const RecordBody&, std::uint64_t)>& f,
                const std::function<void(std::uint64_t)>& scanned = {}) {
    // The records in file order: large windows, each read once.
    WindowSource src(file, std::size_t{128} << 10, 4);
    std::vector<unsigned char> buf;
    MailData mail;
    RecordBody body;
    const Reader rd(src);
    if (rd.structured()) {
        // The index's offsets are 32 bits: 4 bytes a record, no room to spare.
        std::size_t live = 0;
        for (std::uint32_t i = 1; i < rd.count(); ++i) if (rd.offset(i) != 0) ++live;
        std::vector<std::uint32_t> offsets;
        offsets.reserve(live);
        for (std::uint32_t i = 1; i < rd.count(); ++i) {
            const std::uint32_t at = rd.offset(i);
            if (at != 0) offsets.push_back(at);
        }
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (poll) poll();
            Record r;
            if (!rd.recordat(offsets[i], r)) continue;
            const MailRecord m = mailrecord(r, static_cast<std::uint32_t>(i));
            if (!readbody(src, m, buf, mail, body)) continue;
            f(m, body, i + 1 < offsets.size() ? offsets[i + 1] : kNoEnd);
        }
        return;
    }
    // A scan takes the records in file order, each after the last one's end.
    std::uint32_t seq = 0;
    walkmailrecords(src, [&](const Record& r) {
        if (poll) poll();
        const MailRecord m = mailrecord(r, seq++);
        if (readbody(src, m, buf, mail, body)) f(m, body, r.body() + r.length);
    }, scanned);
}

// Which of the candidates the export takes, and in which order.
struct Taken {
    bool all = false;               // every candidate, in file order (a scan)
    std::vector<MailRecord> list;   // otherwise: by offset, with the export's order
    // The export's place of the record at `offset`; false when it is not taken.
    bool find(std::uint64_t offset, std::uint32_t& seq) const {
        if (all) return true;
        const auto it = std::lower_bound(list.begin(), list.end(), offset,
                                         [](const MailRecord& m, std::uint64_t o) { return m.offset < o; });
        if (it == list.end() || it->offset != offset) return false;
        seq = it->seq;
        return true;
    }
};

Taken takenrecords(const Source& file, const std::function<void()>& poll) {
    // The tree's walk goes through the file once for each folder, to an
    // envelope and a record's head at a time: small windows, many kept.
    WindowSource src(file, 512, 64);
    Taken t;
    if (!Reader(src).structured()) {
        t.all = true;
        return t;
    }
    t.list = treerecords(src, poll);
    return t;
}

// The verdict of the mail export on a body, and the body: kept in `out`
// while it is at most `keep` bytes long.
struct Inflated {
    bool ok = false;
    bool whole = false;
    std::uint64_t length = 0;
    std::string body;
};

// Reads the pieces' data into `in` and points `views` at it: the stretch
// from the first piece's start to the last one's end in one read, as the
// pieces of a record lie close together, in file order.
void readpieces(const Source& src, const std::vector<Piece>& pieces, std::vector<unsigned char>& in,
                std::vector<std::string_view>& views) {
    views.clear();
    if (pieces.empty()) return;
    const std::uint64_t from = pieces.front().offset;
    const auto span = static_cast<std::size_t>(pieces.back().end() - from);
    in.resize(span);
    if (span != 0 && !src.readat(from, in.data(), span)) throw IoError(IoStep::read, std::string(), EIO);
    for (const Piece& p : pieces) {
        views.emplace_back(reinterpret_cast<const char*>(in.data()) + (p.offset - from),
                           static_cast<std::size_t>(p.length));
    }
}

Inflated inflatebody(const Source& src, const std::vector<Piece>& pieces, std::uint64_t compressed,
                     std::size_t keep) {
    std::vector<unsigned char> in;
    std::vector<std::string_view> views;
    readpieces(src, pieces, in, views);
    Inflater inf(views, inflatecap(static_cast<std::size_t>(compressed)));
    Inflated r;
    constexpr std::size_t kStep = 64 * 1024;
    while (inf.state() == Inflater::State::going && r.body.size() <= keep) {
        const std::size_t had = r.body.size();
        r.body.resize(had + kStep);
        r.body.resize(had + inf.read(&r.body[had], kStep));
    }
    if (inf.state() == Inflater::State::going) {
        // Too long to keep: inflated to its end only to learn whether it decodes.
        std::string scratch(kStep, '\0');
        while (inf.state() == Inflater::State::going) (void)inf.read(&scratch[0], kStep);
    }
    r.ok = inf.state() == Inflater::State::done;
    r.length = inf.produced();
    r.whole = r.ok && r.length <= keep;
    if (r.whole) {
        // Kept at its own size: the room it was inflated in is a step longer.
        r.body.shrink_to_fit();
    } else {
        std::string().swap(r.body);
    }
    return r;
}

}  // namespace

std::uint64_t RecordBody::compressed() const {
    std::uint64_t n = 0;
    for (const Piece& p : pieces) n += p.length;
    return n;
}

void walkbodies(const Source& src,
                const std::function<void(const MailRecord&, const RecordBody&, std::uint64_t)>& f) {
    const Taken taken = takenrecords(src, {});
    candidates(src, {}, [&](const MailRecord& r, const RecordBody& b, std::uint64_t next) {
        MailRecord m = r;
        if (taken.find(r.offset, m.seq)) f(m, b, next);
    });
}

// ---------------------------------------------------------------- the count

struct CompressedCount::State {
    FileSource src;
    std::atomic<bool> stop{false};
    std::vector<std::uint64_t> withpieces;  // candidates with a compressed body, by offset
    Taken taken;
    std::atomic<bool> failed{false};  // either walk could not be had
    bool deferred = false;  // counted in wait(), on the caller's thread
    Worker th;     // the candidates
    Worker tree;   // which are taken, meanwhile
    void poll() const {
        if (stop.load(std::memory_order_relaxed)) throw Stopped{};
    }
    void walktree(const Source& from) {
        try {
            taken = takenrecords(from, [this] { poll(); });
        } catch (...) {
            failed = true;
        }
    }
    void walkbodies(const Source& from) {
        try {
            candidates(from, [this] { poll(); }, [this](const MailRecord& r, const RecordBody& b, std::uint64_t) {
                if (!b.pieces.empty()) withpieces.push_back(r.offset);
            });
        } catch (...) {
            // Stopped, or the file could not be read: the cleaner reports that.
            failed = true;
        }
    }
};

CompressedCount::CompressedCount() = default;

CompressedCount::~CompressedCount() {
    if (st_ == nullptr) return;
    st_->stop = true;
    st_->th.join();
    st_->tree.join();
}

void CompressedCount::start(int fd, const std::string& path) {
    st_ = std::make_unique<State>();
    if (!st_->src.openfd(fd, path)) {
        st_.reset();
        return;
    }
    State* st = st_.get();
    // A small file is counted when the count is wanted, on the run's
    // thread, from one read of it: less than a thread costs to start.
    constexpr std::uint64_t kInline = std::uint64_t{1} << 20;
    if (st->src.size() < kInline) {
        st->deferred = true;
        return;
    }
    try {
        st_->tree.start([st] { st->walktree(st->src); });
        st_->th.start([st] { st->walkbodies(st->src); });
    } catch (...) {
        st_->stop = true;
        st_->tree.join();
        st_.reset();
    }
}

void CompressedCount::countfrom(const unsigned char* bytes, std::size_t n) {
    if (st_ == nullptr || !st_->deferred || bytes == nullptr || n != st_->src.size()) return;
    st_->deferred = false;
    const BytesSource mem(bytes, n);
    st_->walktree(mem);
    st_->walkbodies(mem);
}

int CompressedCount::wait() {
    if (st_ == nullptr) return 0;
    if (st_->deferred) {
        st_->deferred = false;
        BytesSource mem(static_cast<std::size_t>(st_->src.size()));
        if (mem.size() != 0 && !st_->src.readat(0, mem.data(), static_cast<std::size_t>(mem.size()))) return 0;
        st_->walktree(mem);
        st_->walkbodies(mem);
    }
    st_->th.join();
    st_->tree.join();
    int n = 0;
    if (!st_->failed) {
        std::uint32_t seq = 0;
        for (const std::uint64_t at : st_->withpieces) n += st_->taken.find(at, seq) ? 1 : 0;
    }
    // What the count kept of every mail record goes before the exports
    // begin, which keep their own.
    st_.reset();
    return n;
}

// ---------------------------------------------------------------- the stream

namespace {

// A body to replace, once its record is read: inflated by a thread, then
// taken by the reader when the stream reaches its first piece.
struct Job {
    enum State { waiting, working, ready };
    std::uint64_t record = 0;  // the offset of its record
    std::uint32_t seq = 0;     // its place in the export's order, once known
    std::vector<Piece> pieces;
    std::uint64_t compressed = 0;
    State state = waiting;
    bool dropped = false;  // the reader no longer wants it
    Inflated result;
};

using JobPtr = std::shared_ptr<Job>;

// A piece of an accepted body from the reader's place on: the first is
// replaced by the body (`job`), the others by nothing (`job` null).
struct Edit {
    std::uint64_t length = 0;
    JobPtr job;
};

}  // namespace

struct InflatedStream::Shared {
    FileSource src;     // the records and the pieces, on any thread
    RandomFile file;    // the bytes the stream copies
    std::vector<unsigned char> fbuf;  // the reader's window of them
    std::uint64_t fbufat = 0;         // the file offset of fbuf[0]
    std::size_t fbufhave = 0;
    std::uint64_t size = 0;
    // The bytes all bodies together may inflate to, as for the exports;
    // charged here in the stream's order.
    std::uint64_t budget = 0;
    std::uint64_t spent = 0;
    bool inlinewalk = false;  // no thread for the walk: it ran whole in open()

    std::mutex m;
    std::condition_variable told;   // the reader waits: the frontier moved, a body is ready, an error
    std::condition_variable work;   // the inflating threads wait
    std::condition_variable ahead;  // the walk waits for the reader
    std::deque<JobPtr> todo;        // in the walk's order, for the inflating threads
    std::multimap<std::pair<std::uint64_t, std::uint32_t>, JobPtr> pending;  // by first piece and export order
    std::uint64_t frontier = 0;     // every body whose first piece lies before it is in `pending`
    bool walked = false;
    Taken taken;                    // which candidates the export takes
    bool known = false;             // `taken` is complete
    int error = 0;                  // errno of a failed read
    std::size_t held = 0;           // bytes of bodies inflated and kept
    std::uint64_t fposshared = 0;   // the reader's place, for the walk's pace
    bool stop = false;
    // Who waits, so that a change wakes only a thread that waits for it: a
    // wake-up for every body cost more than the inflating.
    bool readerwaits = false;
    bool walkerwaits = false;
    unsigned idle = 0;              // inflating threads that wait
    std::atomic<bool> halt{false};  // `stop`, for the walk to look at between its reads

    // The reader's alone.
    std::uint64_t vpos = 0;  // place in the stream
    std::uint64_t fpos = 0;  // place in the file
    std::map<std::uint64_t, Edit> edits;
    JobPtr cur;              // the body being copied
    std::uint64_t curat = 0;
    std::uint64_t curend = 0;  // the file offset after its first piece
    std::vector<unsigned char> curin;
    std::vector<std::string_view> curviews;
    std::unique_ptr<Inflater> curinf;
    std::atomic<std::uint64_t>* reached = nullptr;
    std::atomic<std::uint64_t>* replaced = nullptr;

    Worker walker;
    Worker taker;
    std::vector<std::unique_ptr<Worker>> workers;

    void fail(int code) {
        std::lock_guard<std::mutex> lk(m);
        if (error == 0) error = code != 0 ? code : EIO;
        told.notify_all();
    }

    // Lock held for each of these.
    void wakereader() {
        if (readerwaits) told.notify_all();
    }
    void wakeworker() {
        if (idle > 0 && !todo.empty() && held < kWindow) work.notify_one();
    }
    template <typename P>
    void readerwait(std::unique_lock<std::mutex>& lk, P ready) {
        while (!ready()) {
            readerwaits = true;
            told.wait(lk);
            readerwaits = false;
        }
    }

    // Inflates a job on this thread; the lock is not held.
    void inflate(Job& j) {
        try {
            j.result = inflatebody(src, j.pieces, j.compressed, kWhole);
        } catch (const IoError& e) {
            j.result = Inflated{};
            fail(e.syscode);
        } catch (const std::bad_alloc&) {
            j.result = Inflated{};
            fail(ENOMEM);
        }
    }

    // Marks a job done with; its kept body leaves the window. Lock held.
    void release(Job& j) {
        if (j.state == Job::ready && j.result.whole) {
            held -= j.result.body.size();
            std::string().swap(j.result.body);
        }
        if (j.state == Job::waiting) j.state = Job::ready;  // no thread takes it now
        j.dropped = true;
        wakeworker();
    }

    void workloop() {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            while (!stop && (todo.empty() || held >= kWindow)) {
                ++idle;
                work.wait(lk);
                --idle;
            }
            if (stop) return;
            JobPtr j = std::move(todo.front());
            todo.pop_front();
            if (j->state != Job::waiting) continue;  // taken by the reader, or dropped
            j->state = Job::working;
            wakeworker();
            lk.unlock();
            inflate(*j);
            lk.lock();
            j->state = Job::ready;
            if (j->dropped) {
                std::string().swap(j->result.body);
            } else if (j->result.whole) {
                held += j->result.body.size();
            }
            wakereader();
            // Work for another thread, if the window has room for it.
            wakeworker();
        }
    }

    // Publishes what a record holds. Lock not held.
    void tell(const MailRecord& r, const RecordBody& b, std::uint64_t next) {
        std::unique_lock<std::mutex> lk(m);
        // Nothing the walk has still to tell lies before this record.
        frontier = std::max(frontier, r.offset);
        if (!inlinewalk && !stop && r.offset > fposshared + kParseAhead) {
            wakereader();
            while (!stop && r.offset > fposshared + kParseAhead) {
                walkerwaits = true;
                ahead.wait(lk);
                walkerwaits = false;
            }
        }
        if (stop) throw Stopped{};
        if (!b.broken && !b.pieces.empty()) {
            auto j = std::make_shared<Job>();
            j->record = r.offset;
            j->seq = r.seq;
            j->pieces = b.pieces;
            j->compressed = b.compressed();
            todo.push_back(j);
            pending.emplace(std::make_pair(b.pieces.front().offset, r.seq), j);
            wakeworker();
        }
        frontier = std::max(frontier, next);
        wakereader();
    }

    // A scan has found no record before `clear`: the reader may go on to it.
    void scanned(std::uint64_t clear) {
        std::lock_guard<std::mutex> lk(m);
        frontier = std::max(frontier, clear);
        wakereader();
    }

    void poll() const {
        if (halt.load(std::memory_order_relaxed)) throw Stopped{};
    }

    // Runs `f` on a thread of the stream's: the errno of what it threw (0
    // for nothing), or -1 when it was stopped.
    template <typename F>
    static int caught(F&& f) {
        try {
            f();
        } catch (const Stopped&) {
            return -1;
        } catch (const IoError& e) {
            return e.syscode != 0 ? e.syscode : EIO;
        } catch (const std::bad_alloc&) {
            return ENOMEM;
        } catch (...) {
            return EIO;
        }
        return 0;
    }

    // Which candidates the export takes: the tree's walk, on a thread of
    // its own, while the candidates are read and inflated.
    void takeloop() {
        Taken t;
        const int code = caught([&] { t = takenrecords(src, [this] { poll(); }); });
        if (code < 0) return;
        std::lock_guard<std::mutex> lk(m);
        if (code != 0 && error == 0) error = code;
        taken = std::move(t);
        known = true;
        told.notify_all();
    }

    void walkloop() {
        const int code = caught([&] {
            candidates(src, [this] { poll(); },
                       [this](const MailRecord& r, const RecordBody& b, std::uint64_t next) { tell(r, b, next); },
                       [this](std::uint64_t clear) { scanned(clear); });
        });
        if (code < 0) return;
        std::lock_guard<std::mutex> lk(m);
        if (code != 0 && error == 0) error = code;
        walked = true;
        frontier = kNoEnd;
        told.notify_all();
    }

    // The job's verdict, inflating it here when no thread has begun it.
    void need(std::unique_lock<std::mutex>& lk, Job& j) {
        if (j.state == Job::waiting) {
            j.state = Job::working;
            lk.unlock();
            inflate(j);
            lk.lock();
            j.state = Job::ready;
            if (j.result.whole) held += j.result.body.size();
            return;
        }
        readerwait(lk, [&] { return j.state == Job::ready; });
    }

    // Whether a piece of `j` overlaps, or begins where, an accepted piece
    // does: a byte is replaced once, and two bodies at one place would
    // have no order.
    bool conflicts(const Job& j) const {
        for (const Piece& p : j.pieces) {
            auto it = edits.lower_bound(p.offset);
            if (it != edits.end() && (it->first == p.offset || it->first < p.end())) return true;
            if (it != edits.begin()) {
                --it;
                if (it->first + it->second.length > p.offset) return true;
            }
        }
        return false;
    }

    // Decides every body whose first piece begins at the reader's place,
    // in export order; false on an error (errno set).
    bool decide() {
        std::unique_lock<std::mutex> lk(m);
        readerwait(lk, [this] { return error != 0 || walked || frontier > fpos; });
        if (error != 0) {
            errno = error;
            return false;
        }
        while (!pending.empty() && pending.begin()->first.first < fpos) {
            // It begins inside a piece already replaced.
            release(*pending.begin()->second);
            pending.erase(pending.begin());
        }
        if (pending.empty() || pending.begin()->first.first != fpos) return true;
        std::vector<JobPtr> here;
        while (!pending.empty() && pending.begin()->first.first == fpos) {
            here.push_back(std::move(pending.begin()->second));
            pending.erase(pending.begin());
        }
        // Only the records the export takes, in its order.
        readerwait(lk, [this] { return error != 0 || known; });
        if (error != 0) {
            errno = error;
            return false;
        }
        std::vector<JobPtr> taking;
        for (JobPtr& j : here) {
            if (taken.find(j->record, j->seq)) {
                taking.push_back(std::move(j));
            } else {
                release(*j);
            }
        }
        std::stable_sort(taking.begin(), taking.end(), [](const JobPtr& a, const JobPtr& b) { return a->seq < b->seq; });
        for (const JobPtr& j : taking) {
            need(lk, *j);
            if (error != 0) {
                errno = error;
                return false;
            }
            if (!j->result.ok || j->result.length > budget - spent || conflicts(*j)) {
                release(*j);
                continue;
            }
            spent += j->result.length;
            for (std::size_t i = 0; i < j->pieces.size(); ++i) {
                const Piece& p = j->pieces[i];
                edits.emplace(p.offset, Edit{p.length, i == 0 ? j : nullptr});
            }
        }
        return true;
    }

    // Copies up to `n` bytes of the current body; -1 on an error.
    long long copybody(unsigned char* dst, std::size_t n) {
        Job& j = *cur;
        const std::uint64_t left = j.result.length - curat;
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(left, n));
        if (j.result.whole) {
            std::memcpy(dst, j.result.body.data() + curat, k);
        } else {
            try {
                if (curinf == nullptr) {
                    readpieces(src, j.pieces, curin, curviews);
                    curinf = std::make_unique<Inflater>(curviews, inflatecap(static_cast<std::size_t>(j.compressed)));
                }
                if (curinf->read(reinterpret_cast<char*>(dst), k) != k) {
                    // The file changed under the stream; the run finds that out too.
                    errno = EIO;
                    return -1;
                }
            } catch (const IoError& e) {
                errno = e.syscode != 0 ? e.syscode : EIO;
                return -1;
            } catch (const std::bad_alloc&) {
                errno = ENOMEM;
                return -1;
            }
        }
        curat += k;
        return static_cast<long long>(k);
    }

    void endbody() {
        {
            std::lock_guard<std::mutex> lk(m);
            release(*cur);
        }
        cur.reset();
        curinf.reset();
        std::vector<unsigned char>().swap(curin);
        fpos = curend;
        replaced->fetch_add(1, std::memory_order_relaxed);
    }

    // Copies up to `n` file bytes at the reader's place, through a window
    // read a large block at a time: the stretches between the pieces are a
    // few hundred bytes each. -1 on a read error.
    long long copyfile(unsigned char* dst, std::size_t n) {
        constexpr std::size_t kBlock = std::size_t{1} << 20;
        // A long stretch goes straight to the caller: a cabinet without
        // compressed bodies costs no copy more than the plain cleaning.
        constexpr std::size_t kStraight = std::size_t{64} << 10;
        if (n >= kStraight && (fpos < fbufat || fpos >= fbufat + fbufhave)) return file.readat(fpos, dst, n);
        if (fpos < fbufat || fpos >= fbufat + fbufhave) {
            if (fbuf.empty()) fbuf.resize(kBlock);
            const long long r = file.readat(fpos, fbuf.data(), kBlock);
            if (r <= 0) return r;
            fbufat = fpos;
            fbufhave = static_cast<std::size_t>(r);
        }
        const auto at = static_cast<std::size_t>(fpos - fbufat);
        const std::size_t k = std::min(n, fbufhave - at);
        std::memcpy(dst, fbuf.data() + at, k);
        return static_cast<long long>(k);
    }

    // Up to `n` bytes of the stream at the reader's place; 0 at its end.
    long long produce(unsigned char* dst, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            if (cur != nullptr) {
                const long long k = copybody(dst + got, n - got);
                if (k < 0) return -1;
                got += static_cast<std::size_t>(k);
                if (curat == cur->result.length) endbody();
                continue;
            }
            if (!decide()) return -1;
            if (!edits.empty() && edits.begin()->first == fpos) {
                Edit e = std::move(edits.begin()->second);
                edits.erase(edits.begin());
                if (e.job != nullptr) {
                    cur = std::move(e.job);
                    curat = 0;
                    curend = fpos + e.length;
                    if (cur->result.length == 0) endbody();
                } else {
                    fpos += e.length;
                }
                continue;
            }
            if (fpos >= size) break;
            std::uint64_t limit = size;
            if (!edits.empty()) limit = std::min(limit, edits.begin()->first);
            {
                std::lock_guard<std::mutex> lk(m);
                if (!pending.empty()) limit = std::min(limit, pending.begin()->first.first);
                limit = std::min(limit, frontier);
            }
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(limit - fpos, n - got));
            const long long r = copyfile(dst + got, want);
            if (r < 0) return -1;
            if (r == 0) {
                // The file ended sooner than when it was opened.
                size = fpos;
                break;
            }
            fpos += static_cast<std::uint64_t>(r);
            got += static_cast<std::size_t>(r);
        }
        reached->store(fpos, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lk(m);
            fposshared = fpos;
            if (walkerwaits) ahead.notify_all();
        }
        return static_cast<long long>(got);
    }
};

InflatedStream::InflatedStream() = default;

InflatedStream::~InflatedStream() {
    if (sh_ == nullptr) return;
    {
        std::lock_guard<std::mutex> lk(sh_->m);
        sh_->stop = true;
        sh_->halt = true;
    }
    sh_->work.notify_all();
    sh_->ahead.notify_all();
    sh_->walker.join();
    sh_->taker.join();
    for (auto& w : sh_->workers) w->join();
}

bool InflatedStream::open(int fd, const std::string& path, unsigned threads) {
    auto sh = std::make_unique<Shared>();
    if (!sh->src.openfd(fd, path) || !sh->file.openfd(fd)) return false;
    sh->size = sh->file.size();
    sh->budget = inflatebudget(sh->size);
    sh->reached = &reached_;
    sh->replaced = &replaced_;
    Shared* const s = sh.get();
    try {
        sh->walker.start([s] { s->walkloop(); });
    } catch (...) {
        // No thread: every record is read now, before the first byte.
        s->inlinewalk = true;
        s->walkloop();
    }
    try {
        sh->taker.start([s] { s->takeloop(); });
    } catch (...) {
        s->takeloop();
    }
    for (unsigned i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        try {
            w->start([s] { s->workloop(); });
        } catch (...) {
            break;  // fewer threads: the reader inflates what they leave
        }
        sh->workers.push_back(std::move(w));
    }
    sh_ = std::move(sh);
    return true;
}

std::uint64_t InflatedStream::filesize() const { return sh_ != nullptr ? sh_->size : 0; }

long long InflatedStream::readat(std::int64_t off, unsigned char* dst, std::size_t n) {
    Shared& sh = *sh_;
    if (off < 0 || static_cast<std::uint64_t>(off) < sh.vpos) {
        // The stream is made once, forwards.
        errno = EINVAL;
        return -1;
    }
    while (sh.vpos < static_cast<std::uint64_t>(off)) {
        const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(n, static_cast<std::uint64_t>(off) - sh.vpos));
        const long long r = sh.produce(dst, skip);
        if (r <= 0) return r;
        sh.vpos += static_cast<std::uint64_t>(r);
    }
    const long long r = sh.produce(dst, n);
    if (r > 0) sh.vpos += static_cast<std::uint64_t>(r);
    return r;
}

unsigned InflatedStream::threadsthatpay() {
    const unsigned cores = usableprocessors();
    if (cores <= 1) return 0;
    return std::min(cores - 1, 6u);
}

}  // namespace drombix::cabinet
