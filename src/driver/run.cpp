#include "driver/run.h"

#include <array>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

#include "cabinet/exports.h"
#include "cleaner/cleaner.h"
#include "driver/longopts.h"
#include "drombix.h"
#include "driver/messages.h"
#include "extract/livelist.h"
#include "extract/outputs.h"
#include "platform/bytestream.h"
#include "platform/dospath.h"
#include "platform/fileid.h"
#include "platform/outputfile.h"
#include "platform/ioerror.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"

namespace drombix {

namespace {

// The finished lists of a run are kept until the process ends, as their
// records are meant to be: taking apart the two lists of the 64 MiB corpus
// of 1 000 000 distinct names, a million small blocks each, took 0.07 s a
// list after their files were written, a tenth of the run. A process that
// runs again (the tests, the fuzzers) gives the lists of its run before
// back first. The holder is reachable to the end, so leak checkers do not
// count the lists.
void keeptoend(std::array<std::unique_ptr<DomainList>, kOutputs> lists) {
    static auto* const kept = new std::vector<std::unique_ptr<DomainList>>;
    kept->clear();
    for (auto& l : lists) {
        if (l != nullptr) kept->push_back(std::move(l));
    }
}

// What the driver holds for the whole run.
struct RunState {
    LineBuf s;
    Options opt;
    std::string infylnm;   ///< the cabinet file, as named on the command line
    /// Where every output goes: the folder of the cabinet file as typed.
    std::string folder;
    std::string outfylnm;  ///< the cleaned text file NAME.ASC in the folder
    PathParts parts;       ///< the folder and the cabinet file's base name
    Stage stage = Stage::cleaning;  ///< how far the run has got, for the out-of-memory message
};

enum class Stop { done, help, version, quit };

// The lists built while the cleaner writes, one per row asked for.
using LiveLists = std::array<std::unique_ptr<LiveList>, kOutputs>;

// Every list asked for becomes a reader of the cleaned text's writer; when
// even their empty lists do not fit, each list reads the file back instead.
void startlive(const Options& opt, LiveLists& live, TextWriter& out) {
    if (opt.verbose || opt.source != ListSource::live) return;
    const auto& rows = outputrows();
    try {
        for (std::size_t i = 0; i < kOutputs; ++i) {
            if (opt.lists[i]) live[i] = std::make_unique<LiveList>(rows[i]);
        }
    } catch (const std::bad_alloc&) {
        for (auto& l : live) l.reset();
        return;
    }
    for (auto& l : live) {
        if (l != nullptr) out.addreader(*l);
    }
}

// The finished live lists; all null unless every list asked for is
// complete (without the trace, and with memory for all of them together).
std::array<std::unique_ptr<DomainList>, kOutputs> livelists(const Options& opt, LiveLists& live) {
    std::array<std::unique_ptr<DomainList>, kOutputs> lists;
    bool all = true;
    for (std::size_t i = 0; i < kOutputs; ++i) {
        if (!opt.lists[i]) continue;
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

// Refuses, before anything is created, every output path of this run that
// leads to the cabinet file open as `input`; each output is checked again
// when it is moved into place.
void refuseselfoverwrite(const RunState& st, const FileId& input, const std::vector<std::string>& exports) {
    std::vector<std::string> outputs{st.outfylnm};
    for (std::size_t i = 0; i < kOutputs; ++i) {
        if (st.opt.lists[i]) outputs.push_back(outputpath(outputrows()[i], st.parts));
    }
    outputs.insert(outputs.end(), exports.begin(), exports.end());
    for (const std::string& path : outputs) {
        if (sameid(idofpath(path), input)) throw overwrite(path);
    }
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
    for (const bool b : opt.lists) {
        if (b) return true;
    }
    return false;
}

// The run sequence up to its end; failures are thrown.
Stop runsequence(const std::vector<std::string>& words, Console& con, RunState& st) {
    const LongOptions lo = takelongoptions(words);
    if (lo.help) return Stop::help;
    if (lo.version) return Stop::version;
    const std::vector<std::string>& args = lo.rest;
    if (args.empty() || args[0] == "/?" || args[0] == "-h") return Stop::help;

    if (args.size() >= 2) {
        const ListSource source = st.opt.source;
        st.opt = parseoptions(args[1]);
        st.opt.source = source;
        if (!anylist(st.opt)) throw badword(args[1]);
    }

    st.infylnm = args[0];
    ByteStream in;
    if (!in.open(st.infylnm)) throw notfound(st.infylnm);
    // What the cabinet file is, and how it stands, as opened.
    const FileId input = idoffd(in.fd());
    FileStamp opened;
    const bool stamped = stampoffd(in.fd(), opened);

    st.folder = folderof(st.infylnm);
    st.parts = outputparts(st.folder, st.infylnm);
    st.outfylnm = fnmerge(st.parts.drive, st.parts.dir, st.parts.file, ".ASC");
    cabinet::ExportFiles exports(lo.exports, st.parts);
    refuseselfoverwrite(st, input, exports.paths());
    // Every output is created before the prompt, so that one that cannot
    // be is reported before it. The lists come before the writer: the
    // writer's reader threads use them until it is closed, on an early end
    // in its destructor.
    LiveLists live;
    TextWriter out;
    if (!out.open(st.outfylnm, input)) throw IoError(IoStep::create, st.outfylnm, errno);
    std::array<std::unique_ptr<TextWriter>, kOutputs> files;
    for (std::size_t i = 0; i < kOutputs; ++i) {
        if (!st.opt.lists[i]) continue;
        files[i] = std::make_unique<TextWriter>();
        const std::string path = outputpath(outputrows()[i], st.parts);
        if (!files[i]->open(path, input)) throw IoError(IoStep::create, path, errno);
    }
    exports.open(input);

    con.out.flush();
    con.clear();
    con.out << titletext() << '\n';
    con.out.flush();
    const int key = con.getkey();
    if (key == 'q' || key == 'Q') {
        // The other files go with their writers.
        out.leaveempty();
        exports.discard();
        return Stop::quit;
    }

    con.out << "\nCLEANING PFC FILE: " << st.infylnm << '\n';
    startlive(st.opt, live, out);
    cleanfile(in, out, st.s);
    if (in.error()) throw IoError(IoStep::read, st.infylnm, in.syscode());
    FileStamp done;
    if (stamped && stampoffd(in.fd(), done) && !samestamp(opened, done)) throw changedwhileread(st.infylnm);
    in.close();
    // The lists read the cleaned text back through the run's own file,
    // never by its name, which another run may be writing meanwhile.
    const bool readsback = anylist(st.opt);
    out.close(readsback);

    TextReader reader;
    if (readsback && !reader.adopt(out.takereadfd(), st.outfylnm)) throw IoError(IoStep::read, st.outfylnm, errno);
    PassInput pass;
    pass.parts = st.parts;
    pass.outfylnm = st.outfylnm;
    pass.verbose = st.opt.verbose;
    st.stage = Stage::extracting;
    std::array<std::unique_ptr<DomainList>, kOutputs> lists = livelists(st.opt, live);
    for (std::size_t i = 0; i < kOutputs; ++i) {
        if (st.opt.lists[i]) {
            lists[i] = extractlist(outputrows()[i], pass, reader, std::move(lists[i]), *files[i], con.out);
        }
    }
    reader.close();
    keeptoend(std::move(lists));

    if (lo.exports.any()) {
        st.stage = Stage::exporting;
        con.out << cabinet::summaryline(exports.run(st.infylnm, con.out)) << '\n';
    }

    con.out << "PFC CLEANED!\n" << '\n';
    return Stop::done;
}

}  // namespace

bool wants(const Options& opt, char letter) {
    for (std::size_t i = 0; i < kOutputs; ++i) {
        if (outputrows()[i].letter == letter) return opt.lists[i];
    }
    return false;
}

Options parseoptions(const std::string& word) {
    Options opt;
    for (std::size_t i = 0; i < kOutputs; ++i) opt.lists[i] = hasletter(word, outputrows()[i].letter);
    opt.verbose = hasletter(word, 'v');
    return opt;
}

const std::string& usagetext() {
    static const std::string text =
        "DROMBIX - AOL Personal File Cabinet Cleaner v2.0\n\n"
        "Type DROMBIX <pfcfilename> (-be) or\n"
        "     DROMBIX /?\tfor help\n\n"
        "-be is optional and is defined as:\n"
        "\t-b --> generate a bookmark file  <pfcfilename>.bkm\n"
        "\t-e --> generate an email file  <pfcfilename>.eml\n"
        "\t-be --> generate both files (NOTE: -be & -eb are equivalent)\n\n";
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

int run(const std::vector<std::string>& args, Console& con, ListSource source) {
    RunState st;
    st.opt.source = source;
    int status = 1;
    try {
        switch (runsequence(args, con, st)) {
            case Stop::help:
                con.out << usagetext() << '\n';
                break;
            case Stop::version:
                con.out << "DROMBIX " << DROMBIX_VERSION << '\n';
                break;
            case Stop::quit:
            case Stop::done:
                break;
        }
        status = 0;
    } catch (const Failure& f) {
        report(con.out, f.what());
    } catch (const SameFileError& e) {
        report(con.out, overwrite(e.path).what());
    } catch (const IoError& e) {
        report(con.out, iotext(e));
    } catch (const std::bad_alloc&) {
        report(con.out, nomemorytext(st.stage, st.infylnm, st.outfylnm));
    } catch (const std::exception& e) {
        // Nothing else is thrown on purpose; should it happen, the files are
        // closed by now and the user still gets a message and status 1.
        report(con.out, unexpectedtext(e.what(), st.infylnm));
    }
    con.out.flush();
    return status;
}

}  // namespace drombix
