#include "cabinet/exports.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "cabinet/address.h"
#include "cabinet/bigmail.h"
#include "cabinet/deleted.h"
#include "cabinet/mail.h"
#include "cabinet/numberset.h"
#include "cabinet/pipeline.h"
#include "cabinet/message.h"
#include "cabinet/reader.h"
#include "cabinet/rfc2047.h"
#include "cabinet/text.h"
#include "cabinet/vcard.h"
#include "platform/worker.h"
#include "textout.h"

namespace drombix::cabinet {

namespace {

constexpr std::uint16_t kFavorite = 2;
constexpr std::uint16_t kAddress = 17;
constexpr std::uint16_t kGroup = 18;
constexpr const char* kUnfiled = "(unfiled)";
constexpr const char* kDeletedFolderName = "(deleted)";
constexpr std::size_t kMaxPath = 4096;    // bytes of a folder path

/// The offsets of the mail records exported so far, so that a record
/// listed under several index numbers is exported once. Open addressing:
/// 4 bytes a slot, at most half of them in use. Offset 0 (the file's
/// header) is never a record and marks a free slot.
class OffsetSet {
public:
    /// True when `offset` was not in the set; it is now.
    bool insert(std::uint32_t offset) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t k = hash(offset) & mask;; k = (k + 1) & mask) {
            if (slots_[k] == offset) return false;
            if (slots_[k] == 0) {
                slots_[k] = offset;
                ++used_;
                return true;
            }
        }
    }

private:
    static std::size_t hash(std::uint32_t v) {
        return static_cast<std::size_t>((std::uint64_t{v} * 0x9E3779B97F4A7C15ull) >> 29);
    }
    void grow() {
        std::vector<std::uint32_t> old(std::max<std::size_t>(64, 2 * slots_.size()), 0);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint32_t v : old) {
            if (v == 0) continue;
            std::size_t k = hash(v) & mask;
            while (slots_[k] != 0) k = (k + 1) & mask;
            slots_[k] = v;
        }
    }
    std::vector<std::uint32_t> slots_;
    std::size_t used_ = 0;
};

/// The addresses seen for one screen name, with how often each was seen
/// (case ignored), in the order first seen.
struct ScreenTally {
    std::vector<std::pair<std::string, int>> addresses;
    std::unordered_map<std::string, std::size_t> index;  // lower case -> addresses
};

struct Traversal {
    const Reader& rd;
    const std::vector<Consumer*>& consumers;
    Wants wants;                      // what any consumer wants
    ExportSummary sum;
    MessagePipeline* pipeline;
    std::vector<unsigned char> rec;   // the record being read
    OffsetSet exported;               // the mail records taken, by offset
    MailContext* context = nullptr;
    // The first walk, before anything is handed on, only looks for the
    // addresses the cabinet shows for its screen names.
    bool surveying = false;
    bool surveyskipped = false;  // the survey left a compressed body out of `rec`
    std::function<void()> poll;  // called by the survey at every mail record
    std::uint64_t surveyed = 0;  // mail records the survey read
    bool latescreen = false;     // a screen name first appeared after some mail
    std::unordered_map<std::string, ScreenTally> screens;  // by screenkey()
    // Told the mail records in place of handing them on (walkmailrecords).
    std::function<void(const Record&)> records;
    std::uint32_t numbered = 0;       // folders told of so far (MailItem::folderid)
    bool searchdeleted = false;       // --deleted
    DeletedList deleted{};            // the deleted areas accepted
    // Without the index: the mail records the scan took, in file order,
    // which the search of the deleted areas leaves alone.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> scanned{};
    // A record too big to hold, read where it lies (readmailrecord()).
    struct InPlaceMail {
        bool taken = false;  // the record was read in place, not into `rec`
        bool mail = false;   // and is mail
        MailData data;
        TextInFile text;
    } inplace{};

    bool wantmail() const { return wants.mail; }

    // A screen name the survey looks for.
    void screen(std::string_view name) {
        const std::string key = screenkey(name);
        if (key.empty() || screens.count(key) != 0) return;
        screens[key];
        // Mail surveyed before a screen name first appears may hold its
        // address: the survey then looks once more.
        if (surveyed > 0) latescreen = true;
    }

    // Counts the addresses of a list whose local part is a known screen name.
    void survey(std::string_view list) {
        for (const Mailbox& mb : parseaddresses(list)) {
            const auto at = mb.address.rfind('@');
            if (at == std::string::npos) continue;
            const auto it = screens.find(screenkey(std::string_view(mb.address).substr(0, at)));
            if (it == screens.end()) continue;
            ScreenTally& t = it->second;
            const std::string key = lowercase(mb.address);
            const auto found = t.index.find(key);
            if (found == t.index.end()) {
                t.index.emplace(key, t.addresses.size());
                t.addresses.emplace_back(mb.address, 1);
            } else {
                ++t.addresses[found->second].second;
            }
        }
    }

    void survey(const MailData& d) {
        screen(d.screenname);
        ++surveyed;
        survey(d.to);
        survey(d.cc);
        std::string h;
        if (storedheadertext(d, h)) {
            for (const char* name : {"From", "To", "Cc"}) {
                std::string v;
                if (headerfield(h, name, v)) survey(v);
            }
        }
    }

    // The most frequent address of each screen name; of equally frequent
    // ones, the first seen.
    void settlescreens() {
        for (const auto& [key, t] : screens) {
            int top = 0;
            const std::string* best = nullptr;
            for (const auto& a : t.addresses) {
                if (a.second > top) {
                    top = a.second;
                    best = &a.first;
                }
            }
            if (best != nullptr) context->screenaddress[key] = *best;
        }
    }

    // A mail data record already read into `rec`: handed on, or counted as
    // damaged. The envelope that reaches it, if any, gives its flags.
    bool mail(const std::string& folder, std::uint32_t folderid, const Envelope* env = nullptr) {
        auto job = std::make_unique<MailJob>();
        if (inplace.taken) {
            inplace.taken = false;
            if (!inplace.mail) {
                if (!surveying) ++sum.damaged;
                return false;
            }
            job->mail = std::move(inplace.data);
            job->intext = std::move(inplace.text);
            job->source = &rd.source();
        } else if (!readmail(rec.data(), rec.size(), job->mail)) {
            if (!surveying) ++sum.damaged;
            return false;
        }
        if (env != nullptr) {
            job->mail.kind = env->kind;
            job->mail.status = env->status;
        }
        if (surveying) {
            if (poll) poll();
            if (surveyskipped && job->mail.pieces.empty()) job->mail.pieces.emplace_back(0, 0);
            survey(job->mail);
            return true;
        }
        if (pipeline->formats()) job->rec.swap(rec);
        job->folder = folder;
        job->folderid = folderid;
        job->item.context = context;
        pipeline->submit(std::move(job));
        return true;
    }

    // Counts a message once its consumers have it.
    void written(const MailItem& m) {
        if (m.dropped) {
            ++sum.damaged;
            return;
        }
        if (!m.recovered.empty()) {
            ++sum.recovered;
            if (m.partial) ++sum.partial;
        }
        ++sum.messages;
        if (m.compressed) ++sum.compressed;
        if (m.damaged) ++sum.undecoded;
    }

    // The survey reads of a mail record only what can name addresses: its
    // first block and the blocks of header and body text, not compressed
    // bodies or attachments, which can be most of its bytes. A compressed
    // body left out is noted, so that the mail is read as the export reads it.
    bool surveyread(const Record& r) {
        rec.clear();
        surveyskipped = false;
        const std::uint64_t end = r.body() + r.length;
        std::uint64_t at = r.body();
        bool first = true;
        unsigned char head[24];
        while (end - at >= 12) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, end - at));
            if (!rd.source().readat(at, head, n) || std::memcmp(head, "AOLH", 4) != 0) break;
            const std::uint32_t len = le32(head + 4);
            if (len < 12 || len > end - at) break;
            bool keep = first;
            if (!first && n >= 13 && head[8] == 12 && head[9] == 0 && head[10] >= 1 && head[10] <= 4) {
                const std::uint16_t type = le16(head + 11);
                keep = type == kText || type == kHeaderText || (type >= kStubFirst && type <= kStubLast);
                if (type == kCompressed) surveyskipped = true;
            }
            if (keep) {
                const std::size_t old = rec.size();
                rec.resize(old + len);
                if (!rd.source().readat(at, rec.data() + old, len)) return false;
            }
            first = false;
            at += len;
        }
        return !rec.empty();
    }

    // Reads the record into `rec` and tells whether it is mail data to
    // export. With `once`, a mail record already exported is not read
    // again: false, and counted as damaged.
    bool readmailrecord(const Record& r, bool& damaged, bool once = true) {
        damaged = false;
        unsigned char head[15];
        if (r.length < sizeof head || !rd.source().readat(r.body(), head, sizeof head) ||
            !ismail(head, sizeof head)) {
            return false;
        }
        if (once && !firsttime(r)) return false;
        inplace.taken = false;
        if (r.length >= kHeldRecord) {
            // A compressed body is inflated from memory: such a record is
            // read whole.
            const InPlace how = readmailinplace(rd.source(), r, inplace.data, inplace.text);
            if (how == InPlace::nomail || (how == InPlace::read && inplace.data.pieces.empty())) {
                inplace.taken = true;
                inplace.mail = how == InPlace::read;
                surveyskipped = false;
                return true;
            }
        }
        if (surveying) return surveyread(r);
        if (!rd.body(r, rec)) {
            damaged = true;
            return false;
        }
        return true;
    }

    // The data record of index number `i` as strings by sub-item id, from
    // all its blocks; false when it is not made of blocks.
    bool items(std::uint32_t i, std::map<std::uint16_t, std::string>& out) {
        Record r;
        if (!rd.record(i, r) || !rd.body(r, rec)) return false;
        std::size_t at = 0;
        bool any = false;
        std::size_t len = 0;
        while (at < rec.size() && blockat(rec.data() + at, rec.size() - at, len)) {
            // The callback gets the sub-items between the first 8 and the last 4 bytes of a block.
            // An id seen before is left alone, so the first block that holds it wins. After a
            // failure out may be partly filled, and the callers drop it.
            const bool ok = walkitems(rec.data() + at + 8, len - 12, [&](const SubItem& it) {
                if (it.data != nullptr && out.find(it.id) == out.end()) {
                    const auto* s = reinterpret_cast<const char*>(it.data);
                    out[it.id] = std::string(s, textlen(s, it.length));
                }
            });
            if (!ok) return false;
            any = true;
            at += len;
        }
        return any;
    }

    void address(const Envelope& env) {
        std::map<std::uint16_t, std::string> it;
        if (!items(env.data, it)) {
            ++sum.damaged;
            return;
        }
        Card c;
        c.given = utf8from1252(it[1]);
        c.family = utf8from1252(it[2]);
        c.email = utf8from1252(it[3]);
        c.note = utf8from1252(it[4]);
        c.fn = c.given.empty() ? c.family : c.family.empty() ? c.given : c.given + " " + c.family;
        const bool nameless = c.fn.empty() && !c.email.empty();
        if (c.fn.empty()) c.fn = c.email.empty() ? utf8from1252(firstfield(env.title)) : c.email;
        give(std::move(c), nameless);
    }

    // A card to every consumer that takes address entries.
    void give(Card c, bool nameless) {
        for (Consumer* k : consumers) {
            if (k->wants().addresses) k->card(c, nameless);
        }
    }

    void group(const Envelope& env) {
        std::map<std::uint16_t, std::string> it;
        if (!items(env.data, it)) {
            ++sum.damaged;
            return;
        }
        const std::string name = it[1].empty() ? firstfield(env.title) : it[1];
        const std::string& list = it[2];
        std::size_t pos = 0;
        while (pos <= list.size()) {
            std::size_t eol = list.find_first_of("\r\n", pos);
            if (eol == std::string::npos) eol = list.size();
            std::string entry = list.substr(pos, eol - pos);
            pos = eol + 1;
            while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.pop_back();
            while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.erase(0, 1);
            if (entry.empty()) continue;
            const std::vector<Mailbox> mb = parseaddresses(entry);
            const std::string member = mb.empty() ? std::string() : decodedname(mb.front().name);
            Card c = cardfor(member, utf8from1252(mb.empty() ? entry : mb.front().address));
            c.category = utf8from1252(name);
            give(std::move(c), member.empty() && !mb.empty());
        }
    }

    void favorite(const Envelope& env) {
        Record r;
        if (!rd.record(env.data, r) || !rd.body(r, rec)) {
            ++sum.damaged;
            return;
        }
        const auto* s = reinterpret_cast<const char*>(rec.data());
        std::string url(s, textlen(s, rec.size()));
        if (url.empty()) {
            ++sum.damaged;
            return;
        }
        for (Consumer* k : consumers) {
            if (k->wants().favorites) k->favorite(firstfield(env.title), url);
        }
    }

    // The tree from the root (index entry 1), depth first, children in
    // `next` order. Every index number is taken once: a second visit is a
    // cycle and ends that chain.
    void walk(NumberSet& visited, NumberSet& pointed) {
        Envelope root;
        visited.set(1);
        if (!rd.envelope(1, root)) {
            ++sum.damaged;
            return;
        }
        // The next index number of each folder open, the root's first, and
        // each one's number for MailItem::folderid.
        std::vector<std::uint32_t> stack{root.child};
        std::vector<std::uint32_t> ids{0};
        // The folder path of the frames below the first, titles joined by
        // '/', and where each frame's title begins.
        std::string path;
        std::vector<std::size_t> marks;
        while (!stack.empty()) {
            const std::uint32_t i = stack.back();
            if (i == 0) {
                stack.pop_back();
                ids.pop_back();
                if (!marks.empty()) {
                    path.resize(marks.back());
                    marks.pop_back();
                    if (!surveying) {
                        for (Consumer* k : consumers) k->leave();
                    }
                }
                continue;
            }
            if (i >= rd.count() || visited.test(i)) {
                // Out of the index, or a cycle: this chain ends here.
                ++sum.damaged;
                stack.back() = 0;
                continue;
            }
            visited.set(i);
            Envelope env;
            if (!rd.envelope(i, env)) {
                ++sum.damaged;
                stack.back() = 0;
                continue;
            }
            stack.back() = env.next;
            process(env, path, ids.back(), pointed);
            if (env.child == 0 && env.folder() && !surveying) {
                ++numbered;
                for (Consumer* k : consumers) k->emptyfolder(env.title, env.kind);
            }
            if (env.child != 0) {
                std::uint32_t id = 0;
                if (!surveying) {
                    id = ++numbered;
                    for (Consumer* k : consumers) k->enter(env.title);
                }
                ids.push_back(id);
                marks.push_back(path.size());
                // A path of absurd depth is cut rather than copied into every message.
                if (path.size() + env.title.size() < kMaxPath) {
                    if (!path.empty()) path += '/';
                    path += env.title;
                }
                stack.push_back(env.child);
            }
        }
    }

    void process(const Envelope& env, const std::string& path, std::uint32_t folderid, NumberSet& pointed) {
        if (env.data == 0) return;
        if (surveying && !env.folder() && (env.kind == kFavorite || env.kind == kAddress || env.kind == kGroup)) {
            return;
        }
        if (!env.folder() && env.kind == kFavorite) {
            if (wants.favorites) favorite(env);
            return;
        }
        if (!env.folder() && env.kind == kAddress) {
            if (wants.addresses) address(env);
            return;
        }
        if (!env.folder() && env.kind == kGroup) {
            if (wants.addresses) group(env);
            return;
        }
        if (!wantmail()) return;
        if (env.data >= rd.count()) {
            ++sum.damaged;
            return;
        }
        if (pointed.test(env.data)) return;  // the same mail under a second envelope
        // Counted here, so the index's own pass does not count it again.
        pointed.set(env.data);
        Record r;
        // A record too short to hold even a block's tag is no data at all.
        if (!rd.record(env.data, r) || r.length < 4) {
            ++sum.damaged;
            return;
        }
        if (records) {
            records(r);
            return;
        }
        bool damaged = false;
        if (!readmailrecord(r, damaged)) {
            if (damaged) ++sum.damaged;
            return;
        }
        (void)mail(path, folderid, &env);
    }

    // A mail record reached again through another index number is not
    // exported twice; that number is counted as damaged.
    bool firsttime(const Record& r) {
        if (exported.insert(static_cast<std::uint32_t>(r.offset))) return true;
        ++sum.damaged;
        return false;
    }

    // The mail records of the index that no envelope of the tree points to.
    void unfiled(const NumberSet& visited, const NumberSet& pointed) {
        for (std::uint32_t i = 1; i < rd.count(); ++i) {
            if (visited.test(i) || pointed.test(i)) continue;
            Record r;
            if (!rd.record(i, r)) {
                // Entry 0 means none; any other offset must lead to a record.
                if (rd.offset(i) != 0) ++sum.damaged;
                continue;
            }
            if (records) {
                records(r);
                continue;
            }
            bool damaged = false;
            if (readmailrecord(r, damaged)) {
                (void)mail(kUnfiled, kUnfiledId);
            } else if (damaged) {
                ++sum.damaged;
            }
        }
    }

    // A mail record of a scan, read into `rec`, told when it is mail.
    bool told(const Record& r) {
        if (inplace.taken) {
            inplace.taken = false;
            if (!inplace.mail) return false;
            records(r);
            return true;
        }
        MailData d;
        if (!readmail(rec.data(), rec.size(), d)) return false;
        records(r);
        return true;
    }

    // The offsets of the records the index lists, the index record's own
    // included, sorted.
    std::vector<std::uint64_t> liveoffsets() const {
        std::vector<std::uint64_t> live;
        for (std::uint32_t i = 1; i < rd.count(); ++i) {
            const std::uint32_t off = rd.offset(i);
            if (off != 0) live.push_back(off);
        }
        unsigned char p[4];
        if (rd.structured() && rd.source().readat(0x10, p, 4)) live.push_back(le32(p));
        std::sort(live.begin(), live.end());
        live.erase(std::unique(live.begin(), live.end()), live.end());
        return live;
    }

    // Where the record whose head is at `at` ends; 0 when none is there.
    std::uint64_t recordend(std::uint64_t at) const {
        unsigned char h[8];
        if (!rd.source().readat(at, h, 8) || h[0] != 'R' || h[1] != 'S') return 0;
        return at + 8 + le32(h + 4);
    }

    void readareas() {
        deleted = readdeleted(rd.source(), liveoffsets(), [this](std::uint64_t at) { return recordend(at); });
        sum.refused = deleted.skipped;
    }

    // Whether `at` lies in a mail record the scan took.
    bool scannedmail(std::uint64_t at) const {
        const auto it = std::upper_bound(scanned.begin(), scanned.end(), std::make_pair(at, UINT64_MAX));
        return it != scanned.begin() && at < (it - 1)->second;
    }

    // The mail the deleted areas still hold, after all the rest, in
    // "(deleted)"; what was found of a message cut short is its body.
    void recover() {
        for (const DeletedArea& area : deleted.areas) {
            searcharea(rd.source(), area, [this](FoundMail&& f) {
                if (scannedmail(f.offset)) return;
                auto job = std::make_unique<MailJob>();
                if (!readmail(f.bytes.data(), f.bytes.size(), job->mail)) {
                    ++sum.damaged;
                    return;
                }
                job->partial = f.cut || job->mail.broken;
                job->mail.broken = false;
                job->recovered = "deleted area at offset " + std::to_string(f.offset) + (job->partial ? ", in part" : "");
                if (pipeline->formats()) job->rec.swap(f.bytes);
                job->folder = kDeletedFolderName;
                job->folderid = kDeletedId;
                job->item.context = context;
                pipeline->submit(std::move(job));
            });
        }
    }

    // Without the index: every record a scan of the file finds that holds mail.
    void scan() {
        std::uint64_t at = 0;
        Record r;
        bool whole = false;
        while (rd.scan(at, r, whole)) {
            bool damaged = false;
            if (!whole) {
                // A record cut off by the end of the file: damage when it begins as mail.
                unsigned char head[15];
                const std::uint64_t left = rd.source().size() - r.body();
                if (left >= sizeof head && rd.source().readat(r.body(), head, sizeof head) &&
                    ismail(head, sizeof head)) {
                    ++sum.damaged;
                }
                at = r.offset + 1;
            } else if (readmailrecord(r, damaged, false) && (records ? told(r) : mail(kUnfiled, kUnfiledId))) {
                if (searchdeleted) scanned.emplace_back(r.offset, r.body() + r.length);
                at = r.body() + r.length;
            } else {
                if (damaged) ++sum.damaged;
                at = r.offset + 1;
            }
        }
    }
};

}  // namespace

ExportSummary traverse(const Source& src, const std::vector<Consumer*>& consumers, unsigned threads,
                       const TimeZone& zone, bool deleted,
                       const std::unordered_map<std::string, std::string>* screens) {
    const Reader rd(src);
    MailContext context;
    context.zone = zone;
    Traversal t{rd, consumers, Wants{}, ExportSummary{}, nullptr, {}, {}, &context, false, false, {}, 0, false, {}, {}};
    for (const Consumer* c : consumers) {
        const Wants w = c->wants();
        t.wants.mail = t.wants.mail || w.mail;
        t.wants.favorites = t.wants.favorites || w.favorites;
        t.wants.addresses = t.wants.addresses || w.addresses;
    }
    t.sum.structured = rd.structured();
    t.sum.asked.deleted = deleted && t.wants.mail;
    t.searchdeleted = t.sum.asked.deleted;
    if (consumers.empty()) return t.sum;
    const auto walk = [&] {
        if (rd.structured()) {
            NumberSet visited(rd.count());
            NumberSet pointed(rd.count());
            t.walk(visited, pointed);
            if (t.wantmail()) t.unfiled(visited, pointed);
        } else if (t.wantmail()) {
            t.scan();
        }
    };
    // Mail whose From is the screen name alone is given the address the
    // cabinet shows for it: looked for in all of the mail first.
    if (t.wantmail() && screens != nullptr) {
        context.screenaddress = *screens;
    } else if (t.wantmail()) {
        context.screenaddress = surveyscreens(src);
    }
    if (t.searchdeleted) t.readareas();
    MessagePipeline pipeline(consumers, threads, [&t](const MailItem& m) { t.written(m); },
                             inflatebudget(src.size()));
    t.pipeline = &pipeline;
    walk();
    if (t.searchdeleted) t.recover();
    pipeline.finish();
    return t.sum;
}

namespace {

// The survey's reads are many and small (envelopes, record heads, block
// heads): they are served from windows of the file kept here, each read
// once, so that the survey costs few system calls. Longer reads go to the
// file itself.
class WindowedSource final : public Source {
public:
    explicit WindowedSource(const Source& src) : src_(src), tags_(kWindows, kNone), data_(kWindows * kWindow) {}
    std::uint64_t size() const override { return src_.size(); }
    bool readat(std::uint64_t off, void* dst, std::size_t n) const override {
        if (off > src_.size() || n > src_.size() - off) return false;
        if (n > kWindow) return src_.readat(off, dst, n);
        auto* out = static_cast<unsigned char*>(dst);
        while (n > 0) {
            const std::uint64_t w = off / kWindow;
            const unsigned char* win = window(w);
            if (win == nullptr) return false;
            const std::size_t at = static_cast<std::size_t>(off - w * kWindow);
            const std::size_t take = std::min(n, kWindow - at);
            std::memcpy(out, win + at, take);
            out += take;
            off += take;
            n -= take;
        }
        return true;
    }

private:
    static constexpr std::size_t kWindow = 64 * 1024;
    static constexpr std::size_t kWindows = 64;
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    // Window `w` of the file, read when it is not kept; null when it
    // cannot be read whole.
    const unsigned char* window(std::uint64_t w) const {
        const std::size_t slot = static_cast<std::size_t>(w % kWindows);
        unsigned char* p = data_.data() + slot * kWindow;
        if (tags_[slot] == w) return p;
        const std::uint64_t from = w * kWindow;
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, src_.size() - from));
        if (!src_.readat(from, p, len)) return nullptr;
        tags_[slot] = w;
        return p;
    }

    const Source& src_;
    mutable std::vector<std::uint64_t> tags_;
    mutable std::vector<unsigned char> data_;
};

}  // namespace

std::unordered_map<std::string, std::string> surveyscreens(const Source& file, const std::function<void()>& poll) {
    const WindowedSource src(file);
    const Reader rd(src);
    MailContext context;
    const std::vector<Consumer*> none;
    Traversal t{rd, none, Wants{}, ExportSummary{}, nullptr, {}, {}, &context, true, false, poll, 0, false, {}, {}};
    t.wants.mail = true;
    const auto walk = [&] {
        if (rd.structured()) {
            NumberSet visited(rd.count());
            NumberSet pointed(rd.count());
            t.walk(visited, pointed);
            t.unfiled(visited, pointed);
        } else {
            t.scan();
        }
    };
    walk();
    if (t.latescreen) {
        // Every screen name is known now: the addresses are counted again.
        for (auto& [key, tally] : t.screens) tally = ScreenTally{};
        t.exported = OffsetSet{};
        t.surveyed = 0;
        walk();
    }
    t.settlescreens();
    return context.screenaddress;
}

struct ScreenSurvey::State {
    FileSource src;
    std::atomic<bool> stop{false};
    std::unordered_map<std::string, std::string> found;
    bool ok = false;
    Worker th;
};

namespace {
struct SurveyStopped {};
}  // namespace

ScreenSurvey::ScreenSurvey() = default;

ScreenSurvey::~ScreenSurvey() {
    if (st_ == nullptr) return;
    st_->stop = true;
    st_->th.join();
}

void ScreenSurvey::start(int fd, const std::string& path) {
    st_ = std::make_unique<State>();
    if (!st_->src.openfd(fd, path)) {
        st_.reset();
        return;
    }
    State* st = st_.get();
    try {
        st_->th.start([st] {
            try {
                st->found = surveyscreens(st->src, [st] {
                    if (st->stop.load(std::memory_order_relaxed)) throw SurveyStopped{};
                });
                st->ok = true;
            } catch (...) {
                // Stopped, or the file could not be read: the export reads it again and says so.
                st->ok = false;
            }
        });
    } catch (...) {
        st_.reset();
    }
}

const std::unordered_map<std::string, std::string>* ScreenSurvey::wait() {
    if (st_ == nullptr) return nullptr;
    st_->th.join();
    return st_->ok ? &st_->found : nullptr;
}

void walkmailrecords(const Source& src, const std::function<void(const Record&)>& f,
                     const std::function<void(std::uint64_t)>& scanned) {
    const Reader rd(src);
    if (scanned) rd.onscanned(scanned);
    const std::vector<Consumer*> none;
    Traversal t{rd, none, Wants{}, ExportSummary{}, nullptr, {}, {}, nullptr, false, false, {}, 0, false, {}, f};
    t.wants.mail = true;
    if (rd.structured()) {
        NumberSet visited(rd.count());
        NumberSet pointed(rd.count());
        t.walk(visited, pointed);
        t.unfiled(visited, pointed);
    } else {
        t.scan();
    }
}

unsigned exportthreads() { return MessagePipeline::threadsthatpay(); }

std::string summaryline(const ExportSummary& s) {
    StringOut line;
    std::vector<std::string> parts;
    if (s.asked.mail()) {
        StringOut p;
        p << s.messages << " messages (" << s.compressed << " compressed)";
        parts.push_back(p.str());
    }
    if (s.asked.favorites) {
        StringOut p;
        p << s.favorites << " favorites";
        parts.push_back(p.str());
    }
    if (s.asked.contacts) {
        StringOut p;
        p << s.contacts << " contacts";
        parts.push_back(p.str());
    }
    if (s.asked.html) {
        StringOut p;
        p << "an archive of " << s.messages << " messages";
        parts.push_back(p.str());
    }
    line << "Exported ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) line << (i + 1 == parts.size() ? " and " : ", ");
        line << parts[i];
    }
    line << "; " << s.damaged << " damaged records skipped";
    if (s.undecoded > 0) line << ", " << s.undecoded << " bodies could not be decoded";
    if (s.asked.deleted) {
        line << "; " << s.recovered << " of the messages recovered from deleted areas (" << s.partial
             << " in part), " << s.refused << " entries of the deleted-areas list refused";
    }
    if (!s.structured) {
        line << "; the cabinet's structure was not found, so the exports hold what a scan for records found";
    }
    line << '.';
    return line.str();
}

}  // namespace drombix::cabinet
