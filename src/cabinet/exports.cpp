#include "cabinet/exports.h"

#include <cerrno>

#include <cstdio>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cabinet/address.h"
#include "cabinet/favorites.h"
#include "cabinet/inflate.h"
#include "cabinet/mail.h"
#include "cabinet/mbox.h"
#include "cabinet/pipeline.h"
#include "cabinet/reader.h"
#include "cabinet/rfc2047.h"
#include "cabinet/text.h"
#include "cabinet/uuid.h"
#include "cabinet/vcard.h"
#include "platform/ioerror.h"
#include "textout.h"

namespace drombix::cabinet {

namespace {

constexpr std::uint16_t kFavorite = 2;
constexpr std::uint16_t kAddress = 17;
constexpr std::uint16_t kGroup = 18;
constexpr const char* kUnfiled = "(unfiled)";
constexpr std::size_t kMaxNesting = 64;   // folders of the bookmark file
constexpr std::size_t kMaxPath = 4096;    // bytes of a folder path

/// One bit per index number.
class Bits {
public:
    explicit Bits(std::uint32_t n) : words_((static_cast<std::size_t>(n) + 63) / 64, 0) {}
    bool test(std::uint32_t i) const { return (words_[i / 64] >> (i % 64) & 1u) != 0; }
    void set(std::uint32_t i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }

private:
    std::vector<std::uint64_t> words_;
};

/// The offsets of the mail records exported so far, so that a record
/// listed under several index numbers is exported once. Open addressing:
/// 8 bytes a slot, at most half of them in use. Offset 0 (the file's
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

/// A correspondent: the address as first seen, and how often each display
/// name (decoded, UTF-8) was given for it, in the order first seen. Past a
/// few names, an index finds each name at once, so that a tally of many
/// names for one address stays linear.
struct Correspondent {
    std::string address;
    std::vector<std::pair<std::string, int>> names;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;

    void count(const std::string& name) {
        constexpr std::size_t kScan = 8;
        if (index == nullptr) {
            for (auto& n : names) {
                if (n.first == name) {
                    ++n.second;
                    return;
                }
            }
            names.emplace_back(name, 1);
            if (names.size() > kScan) {
                index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                for (std::size_t i = 0; i < names.size(); ++i) index->emplace(names[i].first, i);
            }
            return;
        }
        const auto it = index->find(name);
        if (it != index->end()) {
            ++names[it->second].second;
            return;
        }
        index->emplace(name, names.size());
        names.emplace_back(name, 1);
    }

    /// The name given most often; of names given equally often, the first seen.
    std::string best() const {
        std::string name;
        int top = 0;
        for (const auto& n : names) {
            if (n.second > top) {
                top = n.second;
                name = n.first;
            }
        }
        return name;
    }
};

/// The addresses seen for one screen name, with how often each was seen
/// (case ignored), in the order first seen.
struct ScreenTally {
    std::vector<std::pair<std::string, int>> addresses;
    std::unordered_map<std::string, std::size_t> index;  // lower case -> addresses
};

/// The UID of each card: the name-based UUID of its lower-cased address
/// (of its name and category when it has none), stable from run to run;
/// a card that would repeat one already given takes the next of its name.
class UidMaker {
public:
    std::string next(const Card& c) {
        const std::string name = c.email.empty() ? "name:" + c.fn + ";" + c.category : "mailto:" + lowercase(c.email);
        int& n = used_[name];
        ++n;
        return "urn:uuid:" + uuid5url(n == 1 ? name : name + "#" + std::to_string(n));
    }

private:
    std::unordered_map<std::string, int> used_;
};

std::string firstfield(const std::string& title) { return title.substr(0, title.find('\t')); }

struct Exporter {
    const Reader& rd;
    const ExportSinks& sinks;
    ExportSummary sum;
    MessagePipeline* pipeline;        // null without an mbox file
    std::vector<unsigned char> rec;   // the record being read
    Favorite favroot;
    std::vector<Card> book;           // the address-book cards
    std::vector<Correspondent> people;
    std::unordered_map<std::string, std::size_t> byaddress;  // lower case -> people
    OffsetSet exported;               // the mail records taken, by offset
    std::unordered_set<std::string> owner;  // lower case: the From of mail the user wrote
    std::vector<std::size_t> unnamed;       // book cards without a name
    MailContext* context = nullptr;
    // The first walk, before anything is written, only looks for the
    // addresses the cabinet shows for its screen names.
    bool surveying = false;
    std::unordered_map<std::string, ScreenTally> screens;  // by screenkey()

    bool wantmail() const { return sinks.mbox != nullptr || sinks.contacts != nullptr; }

    void notice(const std::vector<Mailbox>& list) {
        for (const Mailbox& mb : list) {
            const std::string key = lowercase(mb.address);
            auto it = byaddress.find(key);
            if (it == byaddress.end()) {
                it = byaddress.emplace(key, people.size()).first;
                people.push_back(Correspondent{mb.address, {}, nullptr});
            }
            if (mb.name.empty()) continue;
            const std::string name = decodedname(mb.name);
            if (!name.empty()) people[it->second].count(name);
        }
    }

    void correspondents(const MailData& d) {
        std::string h;
        const bool stored = storedheadertext(d, h);
        std::string from;
        if (!stored || !headerfield(h, "From", from)) from = itemfrom(d, context);
        const std::vector<Mailbox> senders = parseaddresses(from);
        if (d.written()) {
            for (const Mailbox& mb : senders) owner.insert(lowercase(mb.address));
        }
        notice(senders);
        if (stored) {
            for (const char* name : {"To", "Cc", "Reply-To"}) {
                std::string v;
                if (headerfield(h, name, v)) notice(parseaddresses(v));
            }
            return;
        }
        notice(parseaddresses(d.to));
        notice(parseaddresses(d.cc));
        notice(parseaddresses(d.replyto));
    }

    // A screen name the survey looks for.
    void screen(std::string_view name) {
        const std::string key = screenkey(name);
        if (!key.empty()) (void)screens[key];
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

    // A mail data record already read into `rec`: exported, or counted as damaged.
    bool mail(const std::string& folder, const Envelope* env = nullptr) {
        auto job = std::make_unique<MailJob>();
        if (!readmail(rec.data(), rec.size(), job->mail)) {
            if (!surveying) ++sum.damaged;
            return false;
        }
        if (env != nullptr) {
            job->mail.kind = env->kind;
            job->mail.status = env->status;
        }
        if (surveying) {
            survey(job->mail);
            return true;
        }
        if (sinks.contacts != nullptr) correspondents(job->mail);
        if (pipeline == nullptr) return true;
        job->rec.swap(rec);
        job->folder = folder;
        job->context = context;
        pipeline->submit(std::move(job));
        return true;
    }

    // Counts a message once the mbox file has it.
    void written(const MailJob& job) {
        ++sum.messages;
        if (job.compressed) ++sum.compressed;
        if (job.damaged) ++sum.undecoded;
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
        if (c.fn.empty() && !c.email.empty()) unnamed.push_back(book.size());
        if (c.fn.empty()) c.fn = c.email.empty() ? utf8from1252(firstfield(env.title)) : c.email;
        book.push_back(std::move(c));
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
            if (member.empty() && !mb.empty()) unnamed.push_back(book.size());
            book.push_back(std::move(c));
        }
    }

    void favorite(const Envelope& env, Favorite& folder) {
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
        Favorite f;
        f.title = firstfield(env.title);
        f.url = std::move(url);
        folder.children.push_back(std::move(f));
    }

    // The tree from the root (index entry 1), depth first, children in
    // `next` order. Every index number is taken once: a second visit is a
    // cycle and ends that chain.
    void walk(Bits& visited, Bits& pointed) {
        Envelope root;
        visited.set(1);
        if (!rd.envelope(1, root)) {
            ++sum.damaged;
            return;
        }
        // The root folder's title is the screen name.
        if (surveying) screen(root.title);
        struct Frame {
            std::uint32_t next;
            Favorite* favfolder;
        };
        std::vector<Frame> stack{{root.child, &favroot}};
        // The folder path of the frames below the first, titles joined by
        // '/', and where each frame's title begins.
        std::string path;
        std::vector<std::size_t> marks;
        while (!stack.empty()) {
            const std::uint32_t i = stack.back().next;
            if (i == 0) {
                stack.pop_back();
                if (!marks.empty()) {
                    path.resize(marks.back());
                    marks.pop_back();
                }
                continue;
            }
            if (i >= rd.count() || visited.test(i)) {
                // Out of the index, or a cycle: this chain ends here.
                ++sum.damaged;
                stack.back().next = 0;
                continue;
            }
            visited.set(i);
            Envelope env;
            if (!rd.envelope(i, env)) {
                ++sum.damaged;
                stack.back().next = 0;
                continue;
            }
            stack.back().next = env.next;
            Favorite* favfolder = stack.back().favfolder;
            process(env, path, *favfolder, pointed);
            if (env.child != 0) {
                Favorite* sub = nullptr;
                // Folders nest at most kMaxNesting deep in the bookmark file;
                // deeper ones (only a damaged tree has them) go into the last.
                if (!surveying && sinks.favorites != nullptr && stack.size() < kMaxNesting) {
                    Favorite f;
                    f.title = firstfield(env.title);
                    f.folder = true;
                    favfolder->children.push_back(std::move(f));
                    sub = &favfolder->children.back();
                }
                marks.push_back(path.size());
                // A path of absurd depth is cut rather than copied into every message.
                if (path.size() + env.title.size() < kMaxPath) {
                    if (!path.empty()) path += '/';
                    path += env.title;
                }
                stack.push_back(Frame{env.child, sub != nullptr ? sub : favfolder});
            }
        }
    }

    void process(const Envelope& env, const std::string& path, Favorite& favfolder, Bits& pointed) {
        if (env.data == 0) return;
        if (surveying && !env.folder() && (env.kind == kFavorite || env.kind == kAddress || env.kind == kGroup)) {
            return;
        }
        if (!env.folder() && env.kind == kFavorite) {
            if (sinks.favorites != nullptr) favorite(env, favfolder);
            return;
        }
        if (!env.folder() && env.kind == kAddress) {
            if (sinks.contacts != nullptr) address(env);
            return;
        }
        if (!env.folder() && env.kind == kGroup) {
            if (sinks.contacts != nullptr) group(env);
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
        bool damaged = false;
        if (!readmailrecord(r, damaged)) {
            if (damaged) ++sum.damaged;
            return;
        }
        (void)mail(path, &env);
    }

    // A mail record reached again through another index number is not
    // exported twice; that number is counted as damaged.
    bool firsttime(const Record& r) {
        if (exported.insert(static_cast<std::uint32_t>(r.offset))) return true;
        ++sum.damaged;
        return false;
    }

    // The mail records of the index that no envelope of the tree points to.
    void unfiled(const Bits& visited, const Bits& pointed) {
        for (std::uint32_t i = 1; i < rd.count(); ++i) {
            if (visited.test(i) || pointed.test(i)) continue;
            Record r;
            if (!rd.record(i, r)) {
                // Entry 0 means none; any other offset must lead to a record.
                if (rd.offset(i) != 0) ++sum.damaged;
                continue;
            }
            bool damaged = false;
            if (readmailrecord(r, damaged)) {
                (void)mail(kUnfiled);
            } else if (damaged) {
                ++sum.damaged;
            }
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
            } else if (readmailrecord(r, damaged, false) && mail(kUnfiled)) {
                at = r.body() + r.length;
            } else {
                if (damaged) ++sum.damaged;
                at = r.offset + 1;
            }
        }
    }
};

}  // namespace

ExportSummary exportcabinet(const Source& src, const ExportSinks& sinks, const std::function<void(Stage)>& stage,
                            int threads, const TimeZone& zone) {
    const Reader rd(src);
    MailContext context;
    context.zone = zone;
    Exporter ex{rd, sinks, ExportSummary{}, nullptr, {}, {}, {}, {}, {}, {}, {}, {}, &context, false, {}};
    ex.sum.structured = rd.structured();
    ex.sum.asked.mbox = sinks.mbox != nullptr;
    ex.sum.asked.favorites = sinks.favorites != nullptr;
    ex.sum.asked.contacts = sinks.contacts != nullptr;
    const auto traverse = [&] {
        if (rd.structured()) {
            Bits visited(rd.count());
            Bits pointed(rd.count());
            ex.walk(visited, pointed);
            if (ex.wantmail()) ex.unfiled(visited, pointed);
        } else if (ex.wantmail()) {
            ex.scan();
        }
    };
    // Mail whose From is the screen name alone is given the address the
    // cabinet shows for it: looked for in all of the mail first.
    if (ex.wantmail()) {
        const ExportSummary before = ex.sum;
        ex.surveying = true;
        traverse();
        ex.surveying = false;
        ex.settlescreens();
        ex.screens.clear();
        ex.exported = OffsetSet{};
        ex.sum = before;
    }
    std::unique_ptr<MessagePipeline> pipeline;
    if (sinks.mbox != nullptr) {
        if (stage) stage(Stage::mail);
        const unsigned n = threads < 0 ? MessagePipeline::threadsthatpay() : static_cast<unsigned>(threads);
        pipeline = std::make_unique<MessagePipeline>(*sinks.mbox, n, [&ex](const MailJob& job) { ex.written(job); },
                                                     inflatebudget(src.size()));
        ex.pipeline = pipeline.get();
    }
    if (sinks.mbox != nullptr || sinks.favorites != nullptr || sinks.contacts != nullptr) traverse();
    if (pipeline != nullptr) pipeline->finish();
    pipeline.reset();
    if (sinks.favorites != nullptr) {
        if (stage) stage(Stage::favorites);
        ex.sum.favorites = prune(ex.favroot);
        sinks.favorites->write(bookmarkfile(ex.favroot));
    }
    if (sinks.contacts != nullptr) {
        if (stage) stage(Stage::contacts);
        // Entries of the address book without a name take the one the mail gives.
        for (const std::size_t i : ex.unnamed) {
            Card& c = ex.book[i];
            const auto it = ex.byaddress.find(lowercase(c.email));
            if (it == ex.byaddress.end()) continue;
            const std::string name = ex.people[it->second].best();
            if (name.empty()) continue;
            Card named = cardfor(name, c.email);
            named.note = std::move(c.note);
            named.category = std::move(c.category);
            c = std::move(named);
        }
        UidMaker uids;
        std::unordered_set<std::string> carded;
        for (Card& c : ex.book) {
            c.uid = uids.next(c);
            sinks.contacts->write(cardtext(c));
            ++ex.sum.contacts;
            if (!c.email.empty()) carded.insert(lowercase(c.email));
        }
        for (const Correspondent& p : ex.people) {
            const std::string key = lowercase(p.address);
            if (carded.count(key) != 0 || ex.owner.count(key) != 0) continue;
            Card c = cardfor(p.best(), utf8from1252(p.address));
            c.uid = uids.next(c);
            sinks.contacts->write(cardtext(c));
            ++ex.sum.contacts;
        }
    }
    return ex.sum;
}

std::string summaryline(const ExportSummary& s) {
    StringOut line;
    std::vector<std::string> parts;
    if (s.asked.mbox) {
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
    line << "Exported ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) line << (i + 1 == parts.size() ? " and " : ", ");
        line << parts[i];
    }
    line << "; " << s.damaged << " damaged records skipped";
    if (s.undecoded > 0) line << ", " << s.undecoded << " bodies could not be decoded";
    if (!s.structured) {
        line << "; the cabinet's structure was not found, so the exports hold what a scan for records found";
    }
    line << '.';
    return line.str();
}

ExportFiles::ExportFiles(const ExportRequest& req, const PathParts& parts, const TimeZone& zone)
    : req_(req), zone_(zone) {
    if (req.mbox) mboxpath_ = fnmerge(parts.drive, parts.dir, parts.file, ".mbox");
    if (req.favorites) htmpath_ = fnmerge(parts.drive, parts.dir, parts.file, ".htm");
    if (req.contacts) vcfpath_ = fnmerge(parts.drive, parts.dir, parts.file, ".vcf");
}

std::vector<std::string> ExportFiles::paths() const {
    std::vector<std::string> p;
    if (req_.mbox) p.push_back(mboxpath_);
    if (req_.favorites) p.push_back(htmpath_);
    if (req_.contacts) p.push_back(vcfpath_);
    return p;
}

void ExportFiles::open(const FileId& input, std::uint64_t expect) {
    // Without a size, each buffer takes the most it may hold.
    const std::uint64_t room = expect > 0 ? expect : UINT64_MAX;
    if (req_.mbox && !mbox_.open(mboxpath_, input)) throw IoError(IoStep::create, mboxpath_, errno);
    if (req_.mbox) mbox_.expect(room);
    if (req_.favorites && !htm_.open(htmpath_, input)) throw IoError(IoStep::create, htmpath_, errno);
    if (req_.favorites) htm_.expect(room);
    if (req_.contacts && !vcf_.open(vcfpath_, input)) throw IoError(IoStep::create, vcfpath_, errno);
    if (req_.contacts) vcf_.expect(room);
}

void ExportFiles::discard() noexcept {
    mbox_.discard();
    htm_.discard();
    vcf_.discard();
}

void ExportFiles::close() {
    mbox_.close();
    htm_.close();
    vcf_.close();
}

ExportSummary ExportFiles::run(int fd, const std::string& cabinet, TextOut& con,
                               const std::function<void()>& unchanged) {
    FileSource src;
    if (!src.openfd(fd, cabinet)) throw IoError(IoStep::read, cabinet, errno);
    ExportSinks sinks;
    if (req_.mbox) sinks.mbox = &mbox_;
    if (req_.favorites) sinks.favorites = &htm_;
    if (req_.contacts) sinks.contacts = &vcf_;
    // Each file takes its name when the next stage begins, once the
    // cabinet is known to be what was read.
    const auto finish = [&](FileSink& sink) {
        if (!sink.isopen()) return;
        unchanged();
        sink.close();
    };
    const ExportSummary sum = exportcabinet(src, sinks, [&](Stage s) {
        switch (s) {
            case Stage::mail:
                con << "\nEXPORTING MAIL TO FILE: " << mboxpath_ << '\n';
                break;
            case Stage::favorites:
                finish(mbox_);
                con << "\nEXPORTING FAVORITES TO FILE: " << htmpath_ << '\n';
                break;
            case Stage::contacts:
                finish(mbox_);
                finish(htm_);
                con << "\nEXPORTING CONTACTS TO FILE: " << vcfpath_ << '\n';
                break;
        }
    }, -1, zone_);
    finish(mbox_);
    finish(htm_);
    finish(vcf_);
    return sum;
}

}  // namespace drombix::cabinet
