#include "driver/run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cabinet/exports.h"
#include "cabinet/inflate.h"
#include "cabinet/inflatedstream.h"
#include "cabinet/source.h"
#include "cleaner/cleaner.h"
#include "driver/longopts.h"
#include "drombix.h"
#include "driver/messages.h"
#include "driver/outputset.h"
#include "driver/outputtable.h"
#include "driver/progress.h"
#include "extract/livelist.h"
#include "extract/outputs.h"
#include "machinery/fasttext.h"
#include "machinery/speedplan.h"
#include "platform/bytestream.h"
#include "platform/cleanup.h"
#include "platform/dospath.h"
#include "platform/fileid.h"
#include "platform/outputfile.h"
#include "platform/ioerror.h"
#include "platform/pathinfo.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"
#include "platform/zoneinfo.h"

namespace drombix {

namespace {

// What the driver holds for the whole run.
struct RunState {
    LineBuf s;
    Options opt;
    std::string infylnm;   ///< the cabinet file, as named on the command line
    /// Where every output goes: the folder of the cabinet file as typed.
    std::string folder;
    std::string outfylnm;  ///< the cleaned text file NAME.ASC in the folder
    OutputNames names;     ///< the folder and the cabinet file's base names
    Stage stage = Stage::cleaning;  ///< how far the run has got, for the out-of-memory message
    std::vector<std::string> exports;  ///< the export files' paths: their messages name the cause
    cabinet::TimeZone zone;  ///< --timezone: the zone of the stored times that carry none
    Progress* progress = nullptr;  ///< the console's progress line
};

// The progress line's name of a stage: its stage line's words before " TO
// FILE", in lower case ("extracting email addresses").
std::string stagename(std::string_view line) {
    const auto to = line.find(" TO FILE");
    std::string name(line.substr(0, to));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name;
}

// Counts the messages the exports have taken, for the progress line.
class MessageCount final : public cabinet::Consumer {
public:
    cabinet::Wants wants() const override {
        cabinet::Wants w;
        w.mail = true;
        return w;
    }
    void take(const cabinet::MailItem&, cabinet::MessageOut&) override { n_.fetch_add(1, std::memory_order_relaxed); }
    int taken() const { return n_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> n_{0};
};

enum class Stop { done, usage, help, version, quit, interrupt };

// The code of Ctrl-C at the prompt, and the status of a run it ends: that
// of a process the interrupt ended.
constexpr int kInterruptKey = 3;
constexpr int kInterruptStatus = 130;

// The lists built while the cleaner writes, one per list row asked for.
using LiveLists = std::array<std::unique_ptr<LiveList>, kOutputCount>;

// Whether row `i` of the output table is a list the run asked for.
bool listasked(const Options& opt, std::size_t i) { return opt.outputs[i] && outputtable()[i].list != nullptr; }

// Every list asked for becomes a reader of the cleaned text's writer, and
// makes its text ahead into its file; when even their empty lists do not
// fit, each list reads the file back instead.
void startlive(const Options& opt, LiveLists& live, TextWriter& out, OutputSet& files, std::uint64_t expected) {
    const auto& rows = outputtable();
    try {
        for (std::size_t i = 0; i < kOutputCount; ++i) {
            if (listasked(opt, i)) live[i] = std::make_unique<LiveList>(*rows[i].list, &files.file(i), expected);
        }
    } catch (const std::bad_alloc&) {
        for (auto& l : live) l.reset();
        return;
    }
    for (auto& l : live) {
        if (l != nullptr) FastText(out).addreader(*l);
    }
}

// The finished live lists; all null unless every list asked for is
// complete (without the trace, and with memory for all of them together).
std::array<std::unique_ptr<DomainList>, kOutputCount> livelists(const Options& opt, LiveLists& live) {
    std::array<std::unique_ptr<DomainList>, kOutputCount> lists;
    bool all = true;
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (!listasked(opt, i)) continue;
        if (live[i] != nullptr) lists[i] = live[i]->list();
        if (lists[i] == nullptr) all = false;
    }
    if (!all) {
        // Dropped: each list reads the file.
        for (auto& l : lists) l.reset();
    }
    return lists;
}

bool hasletter(const std::string& word, char lower) {
    const char upper = static_cast<char>(lower - 'a' + 'A');
    return word.find(lower) != std::string::npos || word.find(upper) != std::string::npos;
}

// Why the cabinet file could not be opened: a directory, a FIFO and a
// socket open, or fail to, in ways of their own, so what the path leads to
// decides first; otherwise the system's error code of the open.
std::string inputreason(const std::string& path, int code) {
    switch (pathkind(path)) {
        case PathKind::directory:
            return systemreason(EISDIR);
        case PathKind::fifo:
            return "is a FIFO";
        case PathKind::socket:
            return "is a socket";
        case PathKind::chardevice:
            return "is a character device";
        case PathKind::blockdevice:
            return "is a block device";
        case PathKind::none:
        case PathKind::file:
        case PathKind::other:
            break;
    }
    return code != 0 ? systemreason(code) : "cannot be opened";
}

// The option words after the cabinet file, joined by one blank: their
// letters count together, and a refusal names them as they were typed.
std::string optionwords(const std::vector<std::string>& args) {
    std::string word;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i > 1) word += ' ';
        word += args[i];
    }
    return word;
}

// True when the cabinet file does not begin with the client's signature;
// the cleaner reads it all the same. Only looks: nothing is consumed.
bool lookslikenocabinet(ByteStream& in) {
    static const char kSignature[] = "AOLVM100";
    const std::size_t n = sizeof kSignature - 1;
    const std::size_t got = in.fill(n);
    if (in.error()) return false;  // the cleaner reports the read error
    return got < n || std::memcmp(in.peek(), kSignature, n) != 0;
}

// A directory in the place of an output file is named as such: Windows
// refuses to open it with no more than "Permission denied". A refusal that
// says "Operation not permitted" is the program's own and keeps its reason
// (an output folder's name taken by a link it could only follow).
IoError withreason(const IoError& e) {
    if (e.step != IoStep::create || e.syscode == EPERM || pathkind(e.path) != PathKind::directory) return e;
    return IoError(e.step, e.path, EISDIR);
}

// The folder part of `path` to the byte, as the system opened it: up to
// and including its last separator (leading blanks, "." and ".." parts
// kept), or a drive "X:" without one; empty for the current folder.
std::string folderof(const std::string& path) {
    const auto sep = path.find_last_of("\\/");
    if (sep != std::string::npos) return path.substr(0, sep + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}

// The parts every output name is merged from: the run's folder and the
// cabinet file's base name.
PathParts outputparts(const std::string& folder, const std::string& infylnm) {
    PathParts parts = fnsplit(infylnm);
    parts.drive.clear();
    parts.dir.clear();
    if (folder.size() == 2 && folder[1] == ':') {
        parts.drive = folder;
    } else {
        parts.dir = folder;
    }
    return parts;
}

bool anylist(const Options& opt) {
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (listasked(opt, i)) return true;
    }
    return false;
}

// The exports asked for, each with the consumer that writes it.
struct Exports {
    std::vector<std::size_t> rows;  // in the table's order
    std::vector<std::unique_ptr<cabinet::Consumer>> made;
    std::vector<cabinet::Consumer*> consumers;
    bool any() const { return !rows.empty(); }
    // Whether a consumer takes mail.
    bool mail() const {
        for (const cabinet::Consumer* c : consumers) {
            if (c->wants().mail) return true;
        }
        return false;
    }
    // Whether a consumer formats messages: their bodies are inflated.
    bool inflates() const {
        for (const cabinet::Consumer* c : consumers) {
            if (c->wants().mail && c->formats()) return true;
        }
        return false;
    }
};

Exports makeexports(const std::array<bool, kOutputCount>& asked, OutputSet& outputs) {
    Exports ex;
    const auto& rows = outputtable();
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (!asked[i] || rows[i].make == nullptr) continue;
        ex.rows.push_back(i);
        ex.made.push_back(rows[i].make(outputs.target(i)));
        ex.consumers.push_back(ex.made.back().get());
    }
    return ex;
}

// Writes the exports of the cabinet file read through `fd`: the stage
// lines of the exports that format messages before the traversal, of the
// others in their turn after it; each export is finished and moved into
// place, once the cabinet is known to be what was read, before the next
// one's stage line.
cabinet::ExportSummary writeexports(Exports& ex, OutputSet& outputs, int fd, const std::string& cabinetpath,
                                    const FileId& input, TextOut& con, const std::function<void()>& unchanged,
                                    const cabinet::TimeZone& zone, bool deleted, Progress& progress,
                                    cabinet::ScreenSurvey& survey) {
    cabinet::FileSource src;
    if (!src.openfd(fd, cabinetpath)) throw IoError(IoStep::read, cabinetpath, errno);
    const auto& rows = outputtable();
    std::vector<bool> named(ex.rows.size(), false);
    // The messages taken so far, for the progress line, where the
    // traversal takes mail anyway.
    MessageCount count;
    std::vector<cabinet::Consumer*> consumers = ex.consumers;
    bool mail = false;
    for (const cabinet::Consumer* c : consumers) mail = mail || c->wants().mail;
    if (mail) consumers.push_back(&count);
    const auto stageline = [&](std::size_t k) {
        con << '\n' << rows[ex.rows[k]].stage << outputs.path(ex.rows[k]) << '\n';
        named[k] = true;
        progress.stage(stagename(rows[ex.rows[k]].stage));
    };
    std::string during = "exporting";  // the progress line's name of the traversal
    for (std::size_t k = 0; k < ex.rows.size(); ++k) {
        if (!ex.consumers[k]->wants().mail || !ex.consumers[k]->formats()) continue;
        if (during == "exporting") during = stagename(rows[ex.rows[k]].stage);
        stageline(k);
    }
    if (mail) progress.stage(during, [&count] { return std::to_string(count.taken()) + " messages"; });
    cabinet::ExportSummary sum =
        cabinet::traverse(src, consumers, cabinet::exportthreads(), zone, deleted, survey.wait());
    progress.stage("");
    for (std::size_t k = 0; k < ex.rows.size(); ++k) {
        if (!named[k]) stageline(k);
        ex.consumers[k]->finish(sum);
        unchanged();
        outputs.movein(ex.rows[k], input);
    }
    return sum;
}

// An option word of the letter rule, typed where the cabinet file goes:
// a dash and only the letters b, e and v, one of them b or e.
bool isletterword(const std::string& w) {
    if (w.size() < 2 || w[0] != '-') return false;
    bool list = false;
    for (std::size_t i = 1; i < w.size(); ++i) {
        const char c = static_cast<char>(w[i] | 0x20);
        if (c != 'b' && c != 'e' && c != 'v') return false;
        list = list || c != 'v';
    }
    return list;
}

// A word for the advice line, quoted when a blank would split it.
std::string typed(const std::string& w) {
    return w.find_first_of(" \t") == std::string::npos ? w : "\"" + w + "\"";
}

// The usual slips of a command line, each refused with its advice before
// anything is opened: the option words typed first, a long option with one
// dash, a second cabinet file where the option word goes.
void refuseslips(const std::vector<std::string>& args) {
    if (args.size() >= 2 && isletterword(args[0]) && pathkind(args[0]) == PathKind::none &&
        pathkind(args[1]) == PathKind::file) {
        std::string line = "drombix " + typed(args[1]) + " " + typed(args[0]);
        for (std::size_t i = 2; i < args.size(); ++i) line += " " + typed(args[i]);
        throw optionfirst(args[0], systemreason(ENOENT), "the cabinet file comes first: " + line);
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string option = onedashoption(args[i]);
        if (!option.empty()) throw onedash(args[i], option);
        if (pathkind(args[i]) == PathKind::file) throw secondfile(args[i]);
    }
}

// The zone of --timezone: an offset, or a name the system's zone data knows.
cabinet::TimeZone timezoneof(const std::optional<std::string>& value) {
    cabinet::TimeZone zone;
    if (!value) return zone;
    if (cabinet::parseoffset(*value, zone.minutes)) {
        zone.kind = cabinet::TimeZone::offset;
        return zone;
    }
    if (!value->empty() && (value->front() == '+' || value->front() == '-')) {
        throw badzone(*value, "is no offset: +HHMM or -HHMM, hours 00 to 23, minutes 00 to 59");
    }
    std::string why;
    if (!selectzone(*value, why)) throw badzone(*value, why);
    zone.kind = cabinet::TimeZone::named;
    return zone;
}

// The command line: the long options, the help, the usage and the
// version, the option words; `asked` gets every output, by its letter or
// by its long option. Stop::done when the run goes on.
Stop readcommand(const std::vector<std::string>& words, RunState& st, LongOptions& lo,
                 std::array<bool, kOutputCount>& asked) {
    lo = takelongoptions(words);
    if (lo.help) return Stop::help;
    if (lo.version) return Stop::version;
    const std::vector<std::string>& args = lo.rest;
    if (args.empty() || args[0] == "/?") return Stop::usage;
    if (args[0] == "-h") return Stop::help;
    if (lo.deleted && !lo.asks("--mbox") && !lo.asks("--folders") && !lo.asks("--eml") && !lo.asks("--html")) {
        throw deletedalone();
    }

    refuseslips(args);
    if (args.size() >= 2) {
        const std::string word = optionwords(args);
        st.opt = parseoptions(word);
        if (!anylist(st.opt)) throw badword(word);
    }
    for (std::size_t i = 0; i < kOutputCount; ++i) asked[i] = st.opt.outputs[i] || lo.outputs[i];
    st.zone = timezoneof(lo.timezone);
    st.infylnm = args[0];
    return Stop::done;
}

// The cabinet file as the run reads it: what it is, and how it stood when
// it was opened.
struct Input {
    ByteStream in;
    FileId id;
    FileStamp opened;
    bool stamped = false;

    // Nothing that was read takes its name if the cabinet file changed
    // meanwhile: checked before the cleaned text and each export moves in.
    void unchanged(const std::string& path) {
        FileStamp now;
        if (stamped && stampoffd(in.fd(), now) && !samestamp(opened, now)) throw changedwhileread(path);
    }
};

void openinput(const std::string& path, Input& input) {
    if (!input.in.open(path)) {
        const int code = errno;
        throw notfound(path, inputreason(path, code));
    }
    input.id = idoffd(input.in.fd());
    input.stamped = stampoffd(input.in.fd(), input.opened);
}

// The folder of the outputs and the names they are made from.
void nameoutputs(const LongOptions& lo, RunState& st) {
    if (lo.outputdir) {
        const int code = directorystatus(*lo.outputdir);
        if (code != 0) throw nodirectory(*lo.outputdir, code);
        st.folder = asfolder(*lo.outputdir);
    } else {
        st.folder = folderof(st.infylnm);
    }
    st.names.parts = outputparts(st.folder, st.infylnm);
    st.names.whole = wholename(st.infylnm);
}

// Every output of the run, created before the prompt so that one that
// cannot be is reported before it; the exports asked for, each with its
// consumer.
Exports makeoutputs(RunState& st, OutputSet& outputs, const std::array<bool, kOutputCount>& asked,
                    const Input& input, const SpeedPlan& plan, bool inflate) {
    st.outfylnm = outputs.path(kTextOutput);
    outputs.refuse(input.id);
    Exports exports = makeexports(asked, outputs);
    for (const std::size_t row : exports.rows) st.exports.push_back(outputs.path(row));
    // The exports and --inflate inflate compressed bodies with zlib, loaded
    // only by a run that needs it: a missing one is reported before any
    // file is made.
    if (exports.inflates() || inflate) {
        std::string why;
        if (!cabinet::inflateready(why)) {
            throw nolibrary(cabinet::zliblibrary(), why, exports.inflates() ? "--mbox" : "--inflate");
        }
    }
    // The folder is held from here to the end: every output is made and
    // moved into place in it, whatever becomes of its name meanwhile.
    outputs.openfolder();
    outputs.create(input.id, plan.expected, plan.ringwriters);
    return exports;
}

// The title screen and its key: Stop::quit for Q; Stop::interrupt for
// Ctrl-C, which a terminal hands over as code 3 while it waits for the
// key, and which ends the run as the interrupt would (every output goes
// with its writer, no earlier file is changed); Stop::done for any other.
Stop prompt(Console& con) {
    con.out.flush();
    con.clear();
    con.out << titletext() << '\n';
    con.out.flush();
    const int key = con.getkey();
    if (key == 'q' || key == 'Q') return Stop::quit;
    if (key == kInterruptKey && con.terminal) return Stop::interrupt;
    return Stop::done;
}

// The cleaned text, and the lists the plan builds while it is written.
// With `inflate` the cleaner reads the cabinet's bytes with each
// compressed body inflated in place, made as they are read.
void cleantext(RunState& st, Console& con, Input& input, OutputSet& outputs, LiveLists& live, const SpeedPlan& plan,
               bool inflate, cabinet::CompressedCount& compressed) {
    TextWriter& out = outputs.file(kTextOutput);
    con.out << "\nCLEANING PFC FILE: " << st.infylnm << '\n';
    std::unique_ptr<cabinet::InflatedStream> inflated;
    ByteStream replaced;
    ByteStream* clean = &input.in;
    if (inflate) {
        inflated = std::make_unique<cabinet::InflatedStream>();
        if (!inflated->open(input.in.fd(), st.infylnm, cabinet::InflatedStream::threadsthatpay())) {
            throw IoError(IoStep::read, st.infylnm, errno);
        }
        replaced.adopt(*inflated);
        clean = &replaced;
    }
    const std::uint64_t size = inflated != nullptr ? inflated->filesize() : input.stamped ? input.opened.size : 0;
    st.progress->stage("cleaning", [&] {
        const std::uint64_t at = inflated != nullptr ? inflated->reached()
                                                     : static_cast<std::uint64_t>(input.in.reached());
        return size == 0 ? std::string() : Progress::share(at, size);
    });
    // The lists are made while the first block of the cabinet file is
    // read, before the look at its signature waits for that block.
    clean->beginread(plan.mappedblocks);
    if (plan.live) startlive(st.opt, live, out, outputs, plan.expected);
    if (plan.holdshort) FastText(out).holdshort();
    if (lookslikenocabinet(*clean)) {
        con.out.flush();
        con.err << notacabinetline(st.infylnm);
        con.err.flush();
    }
    // A small file, whole in the first block now, is counted from there.
    std::size_t held = 0;
    const unsigned char* first = inflate ? nullptr : clean->fromstart(held);
    if (first != nullptr) compressed.countfrom(first, held);
    cleanfile(*clean, out, st.s);
    // The line's look at the streams ends with them.
    st.progress->stage("");
    if (clean->error()) throw IoError(IoStep::read, st.infylnm, clean->syscode());
}

// The lists asked for, each into its file in the table's order: from the
// text the writer held, from the lists built as it was written, or read
// back from the cleaned text through the run's own file, never by its
// name, which another run may be writing meanwhile.
void writelists(RunState& st, Console& con, OutputSet& outputs, LiveLists& live, const SpeedPlan& plan) {
    TextWriter& out = outputs.file(kTextOutput);
    FastText text(out);
    // The cleaned text moves in once it is written, the lists perhaps still
    // at work on it: the file it replaces is removed meanwhile.
    text.closewritten(plan.keepread);
    TextReader reader;
    if (plan.keepread && !reader.adopt(out.takereadfd(), st.outfylnm)) {
        throw IoError(IoStep::read, st.outfylnm, errno);
    }
    PassInput pass;
    pass.parts = st.names.parts;
    pass.outfylnm = st.outfylnm;
    pass.verbose = st.opt.verbose;
    st.stage = Stage::extracting;
    text.endreaders();
    // A text that stayed in the writer's first buffer was handed to no
    // list yet: each list is built from it right before its file is
    // written and let go right after, so that the next one takes the same
    // pages again rather than fresh ones. A longer text was built into
    // every list as it was written.
    const char* const held = text.heldtext();
    std::array<std::unique_ptr<DomainList>, kOutputCount> lists;
    if (held == nullptr) lists = livelists(st.opt, live);
    const auto& rows = outputtable();
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (!listasked(st.opt, i)) continue;
        if (held != nullptr && live[i] != nullptr) {
            live[i]->takewhole(held, text.heldsize());
            lists[i] = live[i]->list();
        }
        const ListCounts* written = live[i] != nullptr ? live[i]->written() : nullptr;
        // A text made ahead of a list that is not used (the other list
        // could not be built) is forgotten: the list is read back.
        TextWriter& file = outputs.file(i);
        if (written != nullptr && lists[i] == nullptr) {
            FastText(file).drop();
            written = nullptr;
        }
        st.progress->stage(stagename(rows[i].stage));
        lists[i] = extractlist(*rows[i].list, rows[i].stage, pass, reader, std::move(lists[i]), file, con.out, written);
        if (held != nullptr) {
            lists[i].reset();
            live[i].reset();
        }
    }
    reader.close();
    keeptoend(std::vector<std::unique_ptr<DomainList>>(std::make_move_iterator(lists.begin()),
                                                       std::make_move_iterator(lists.end())));
}

// The run sequence up to its end: the command line, the cabinet file, the
// outputs and the prompt, then the text, the addresses and bookmarks, and
// the exports. Failures are thrown.
Stop runsequence(const std::vector<std::string>& words, Console& con, RunState& st) {
    LongOptions lo;
    std::array<bool, kOutputCount> asked{};
    const Stop stop = readcommand(words, st, lo, asked);
    if (stop != Stop::done) return stop;

    // How the run goes about it; asked before the file is opened, whose
    // block is among the first blocks the plan's heap is for.
    SpeedPlan plan = planrun(RunShape{anylist(st.opt), st.opt.verbose, st.infylnm});
    beforeopen(plan);
    Input input;
    openinput(st.infylnm, input);
    plan.opened(input.stamped, input.opened.size);
    nameoutputs(lo, st);
    // The lists outlive the writers: the cleaned text's reader threads use
    // them until its writer is closed, on an early end in its destructor.
    LiveLists live;
    OutputSet outputs(asked, st.names);
    Exports exports = makeoutputs(st, outputs, asked, input, plan, lo.inflate);
    // Without --inflate, the compressed bodies are counted meanwhile for the
    // hint that follows the cleaning.
    cabinet::CompressedCount compressed;
    if (!lo.inflate) compressed.start(input.in.fd(), st.infylnm);

    const Stop answer = prompt(con);
    if (answer == Stop::quit) outputs.quit();
    if (answer != Stop::done) return answer;

    // The screen names' addresses, which the mail's headers need before
    // the first message, are looked for while the text is cleaned.
    cabinet::ScreenSurvey survey;
    if (exports.mail()) survey.start(input.in.fd(), st.infylnm);
    cleantext(st, con, input, outputs, live, plan, lo.inflate, compressed);
    if (!lo.inflate) {
        const int bodies = compressed.wait();
        if (bodies > 0) {
            con.out.flush();
            con.err << compressedline(st.infylnm, bodies);
            con.err.flush();
        }
    }
    input.unchanged(st.infylnm);
    // The exports read the file that was opened, through this descriptor.
    if (!exports.any()) input.in.close();
    writelists(st, con, outputs, live, plan);

    if (exports.any()) {
        st.stage = Stage::exporting;
        const auto unchanged = [&] { input.unchanged(st.infylnm); };
        con.out << cabinet::summaryline(
                       writeexports(exports, outputs, input.in.fd(), st.infylnm, input.id, con.out, unchanged,
                                    st.zone, lo.deleted, *st.progress, survey))
                << '\n';
        input.in.close();
    }

    st.progress->stage("");
    con.out << "PFC CLEANED!\n" << '\n';
    return Stop::done;
}

}  // namespace

Options parseoptions(const std::string& word) {
    Options opt;
    const auto& rows = outputtable();
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        opt.outputs[i] = rows[i].letter != 0 && hasletter(word, rows[i].letter);
    }
    opt.verbose = hasletter(word, 'v');
    return opt;
}

const std::string& usagetext() {
    static const std::string text = "DROMBIX - AOL Personal File Cabinet Cleaner v2.0\n\n"
                                    "Type DROMBIX <pfcfilename> (-be) or\n"
                                    "     DROMBIX /?\tfor help\n\n"
                                    "-be is optional and is defined as:\n" +
                                    usageletters() +
                                    "\t-be --> generate both files (NOTE: -be & -eb are equivalent)\n\n";
    return text;
}

namespace {

// The first line of the help: the long options that are no request for
// help, each in brackets, wrapped at 80 columns under the first.
std::string synopsis() {
    const std::string head = "Usage: drombix PFCFILE [OPTIONWORD...]";
    const std::string indent(15, ' ');
    std::string text;
    std::string line = head;
    for (const LongOptionName& o : longoptionnames()) {
        if (o.id == LongOptionName::help || o.id == LongOptionName::version) continue;
        const std::string item = "[" + o.name + (o.takesvalue ? " " + o.valuename : std::string()) + "]";
        if (line.size() + 1 + item.size() > 80) {
            text += line + "\n";
            line = indent + item;
        } else {
            line += " " + item;
        }
    }
    return text + line + "\n";
}

}  // namespace

const std::string& helptext() {
    static const std::string text =
        synopsis() +
        "       drombix /?             the short usage text\n"
        "       drombix -h | --help    this help\n"
        "       drombix --version\n"
        "\n"
        "Cleans the AOL Personal File Cabinet file PFCFILE into readable text and, on\n"
        "request, lists the e-mail addresses and http:// links of that text by domain.\n"
        "\n"
        "Option letters, in either case, anywhere in the option words after PFCFILE\n"
        "(-be, -eb, BE and -b -e all mean the same; words with neither b nor e are\n"
        "refused):\n" +
        helpletters() +
        "  v    trace every decision on those lists, with a summary line per list\n"
        "\n"
        "Long options, anywhere after the program's name (-- and only the letters b,\n"
        "e and v, such as --be, is an option word):\n"
        "  --output-dir DIR, --output-dir=DIR\n"
        "                 write every output file into the existing directory DIR\n"
        "                 instead of beside PFCFILE\n"
        "  --inflate      clean the compressed mail bodies (clients 7.0 to 9.0) as\n"
        "                 their inflated text, so that NAME.ASC and the lists hold it\n" +
        helpoptions() +
        "  --timezone ZONE, --timezone=ZONE\n"
        "                 the zone of the stored times that carry none (the client\n"
        "                 stored local time): an offset such as -0500, or a zone\n"
        "                 name such as America/New_York with its daylight saving;\n"
        "                 without it they are taken as UTC\n"
        "  --deleted      the mail exports also hold the mail the cabinet's deleted\n"
        "                 areas still hold, after the rest, in the folder (deleted)\n"
        "  -h, --help     print this help and exit\n"
        "  --version      print the program's version and exit\n"
        "\n"
        "Output files, beside PFCFILE (or in DIR): NAME is the base name of PFCFILE,\n"
        "cut to 8 characters for the cleaned text and the lists, whole for the\n"
        "exports. An existing file is replaced whole, and an output name that leads\n"
        "to PFCFILE itself is refused:\n" +
        helpnames() +
        "\n"
        "The prompt: at a terminal DROMBIX clears the screen, shows a title screen and\n"
        "waits for one key; Q quits, any other key goes on. When standard input is\n"
        "not a terminal, nothing is read from it and the run goes on, so a script\n"
        "skips the prompt by redirecting it: drombix MAIL.PFC -be </dev/null (or\n"
        "<NUL on Windows)\n"
        "\n"
        "Messages go to standard output; each error, and the warning for a file that\n"
        "does not begin as a cabinet file, also writes one line to standard error:\n"
        "  drombix: PATH: REASON\n"
        "\n"
        "Exit status:\n"
        "  0  the run is complete; or the help, usage text or version was shown; or Q\n"
        "     was pressed at the prompt\n"
        "  1  an error: the message begins with ERROR: and names the file, option word\n"
        "     or option at fault\n";
    return text;
}

const std::string& titletext() {
    static const std::string text =
        "\n"
        "  DROMBIX - AOL Personal File Cabinet Cleaner (C) 2026 the DROMBIX authors\n"
        "\n"
        "    This program is free software and comes with NO WARRANTY of any kind;\n"
        "    it only reads your cabinet file, but keep a copy of it all the same.\n"
        "\n"
        "    Comments and questions are welcome: write to the DROMBIX authors.\n"
        "\n"
        "    PRESS Q to QUIT or ANY KEY TO CONTINUE:  ";
    return text;
}

int run(const std::vector<std::string>& args, Console& console) {
    // Every message goes through the progress line's streams, which clear
    // the line before they write.
    Progress progress(console.out, console.err, console.errterminal, console.terminal);
    Console con{progress.out(), progress.err(), console.clear, console.getkey, console.terminal, console.errterminal};
    RunState st;
    st.progress = &progress;
    int status = 1;
    try {
        const Stop stop = runsequence(args, con, st);
        switch (stop) {
            case Stop::usage:
                con.out << usagetext() << '\n';
                break;
            case Stop::help:
                con.out << helptext();
                break;
            case Stop::version:
                con.out << "DROMBIX " << DROMBIX_VERSION << '\n';
                break;
            case Stop::quit:
            case Stop::done:
            case Stop::interrupt:
                break;
        }
        status = stop == Stop::interrupt ? kInterruptStatus : 0;
    } catch (const Failure& f) {
        report(con.out, con.err, con.terminal, f);
    } catch (const SameFileError& e) {
        report(con.out, con.err, con.terminal, overwrite(e.path));
    } catch (const IoError& e) {
        const bool own = std::find(st.exports.begin(), st.exports.end(), e.path) != st.exports.end();
        report(con.out, con.err, con.terminal, iofailure(withreason(e), own));
    } catch (const std::bad_alloc&) {
        report(con.out, con.err, con.terminal, nomemory(st.stage, st.infylnm, st.outfylnm));
    } catch (const std::exception& e) {
        // Nothing else is thrown on purpose; should it happen, the files are
        // closed by now and the user still gets a message and status 1.
        report(con.out, con.err, con.terminal, unexpected(e.what(), st.infylnm));
    }
    con.out.flush();
    return status;
}

}  // namespace drombix
