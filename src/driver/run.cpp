#include "driver/run.h"

#include <cstdlib>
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
#include "extract/livescan.h"
#include "extract/passes.h"
#include "platform/bytestream.h"
#include "platform/dospath.h"
#include "platform/fileid.h"
#include "platform/textfile.h"

namespace drombix {

namespace {

// The finished lists of a run are kept until the process ends, as their
// records are meant to be: taking apart the two lists of the 64 MiB corpus
// of 1 000 000 distinct names, a million small blocks each, took 0.07 s a
// list after their files were written, a tenth of the run. A process that
// runs again (the tests, the fuzzers) gives the lists of its run before
// back first. The holder is reachable to the end, so leak checkers do not
// count the lists.
void keeptoend(std::unique_ptr<DomainList> dom, std::unique_ptr<DomainList> udom) {
    static auto* const kept = new std::vector<std::unique_ptr<DomainList>>;
    kept->clear();
    if (dom != nullptr) kept->push_back(std::move(dom));
    if (udom != nullptr) kept->push_back(std::move(udom));
}

// What the driver holds for the whole run.
struct RunState {
    LineBuf s;
    Options opt;
    std::string infylnm;
    std::string outfylnm;
    PathParts parts;
    bool extracting = false;  ///< an extraction pass has started
    bool exporting = false;   ///< the exports have started
};

enum class Stop { done, help, version, quit };

Failure notfound(const std::string& path) {
    return Failure(housemsg("File " + path + " not found!",
                            "Please insure you are in the correct directory\nand that this file exists."));
}

Failure badword(const std::string& word) {
    return Failure(housemsg("Bad Input for -eb: " + word + " !", "Must be one of -e, -b, -eb, -be."));
}

Failure overwrite(const std::string& path) {
    return Failure(housemsg("Output File " + path + " would overwrite the input file!",
                            "Please rename the input file."));
}

Failure nomemory(const RunState& st) {
    if (st.exporting) {
        return Failure(housemsg("Out of memory while exporting from " + st.infylnm + " !",
                                "Please free some memory and try again."));
    }
    if (st.extracting) {
        return Failure(housemsg("Out of memory while extracting from " + st.outfylnm + " !",
                                "Please free some memory and try again."));
    }
    return Failure(housemsg("Out of memory while cleaning " + st.infylnm + " !",
                            "Please free some memory and try again."));
}

// The lists are built while the cleaner writes, when the trace is off: its
// lines have to come between the passes' messages. DROMBIX_SEQUENTIAL is
// for the tests, which compare both ways.
void startlive(const Options& opt, LiveScan& live, TextWriter& out) {
    if (opt.verbose || std::getenv("DROMBIX_SEQUENTIAL") != nullptr) return;
    try {
        if (opt.genemail) live.email = std::make_unique<LiveList>(NameKind::email);
        if (opt.genbook) live.book = std::make_unique<LiveList>(NameKind::page);
    } catch (const std::bad_alloc&) {
        // The passes read the file instead.
        live.email.reset();
        live.book.reset();
        return;
    }
    if (live.email) out.addreader(*live.email);
    if (live.book) out.addreader(*live.book);
}

bool hasletter(const std::string& word, char lower) {
    const char upper = static_cast<char>(lower - 'a' + 'A');
    return word.find(lower) != std::string::npos || word.find(upper) != std::string::npos;
}

// Refuses, before anything is opened for writing, every output path of this
// run that leads to the cabinet file itself: opening it would empty the input.
void refuseselfoverwrite(const RunState& st, const std::vector<std::string>& exports) {
    std::vector<std::string> outputs{st.outfylnm};
    if (st.opt.genemail) outputs.push_back(fnmerge(st.parts.drive, st.parts.dir, st.parts.file, ".eml"));
    if (st.opt.genbook) outputs.push_back(fnmerge(st.parts.drive, st.parts.dir, st.parts.file, ".bkm"));
    outputs.insert(outputs.end(), exports.begin(), exports.end());
    for (const std::string& path : outputs) {
        if (samefile(st.infylnm, path)) throw overwrite(path);
    }
}

// The run sequence up to its end; failures are thrown.
Stop runsequence(const std::vector<std::string>& words, Console& con, RunState& st) {
    const LongOptions lo = takelongoptions(words);
    if (lo.help) return Stop::help;
    if (lo.version) return Stop::version;
    const std::vector<std::string>& args = lo.rest;
    if (args.empty() || args[0] == "/?" || args[0] == "-h") return Stop::help;

    if (args.size() >= 2) {
        st.opt = parseoptions(args[1]);
        if (!st.opt.genbook && !st.opt.genemail) throw badword(args[1]);
    }

    st.infylnm = args[0];
    ByteStream in;
    if (!in.open(st.infylnm)) throw notfound(st.infylnm);

    st.parts = fnsplit(st.infylnm);
    st.outfylnm = fnmerge(st.parts.drive, st.parts.dir, st.parts.file, ".ASC");
    cabinet::ExportFiles exports(lo.exports, st.parts);
    refuseselfoverwrite(st, exports.paths());
    // Before the writer: the writer's reader threads use the lists until it
    // is closed, on an early end in its destructor.
    LiveScan live;
    TextWriter out;
    if (!out.open(st.outfylnm)) throw openfailure(st.outfylnm);
    exports.open();

    con.out.flush();
    con.clear();
    con.out << titletext() << '\n';
    con.out.flush();
    const int key = con.getkey();
    if (key == 'q' || key == 'Q') {
        out.close();
        exports.close();
        return Stop::quit;
    }

    con.out << "\nCLEANING PFC FILE: " << st.infylnm << '\n';
    startlive(st.opt, live, out);
    cleanfile(in, out, st.s);
    if (in.error()) throw readfailure(st.infylnm);
    in.close();
    out.close();

    // The bookmark file and the reader of the cleaned text file outlive the
    // passes; both are closed here, or by their destructors on an early end.
    TextReader reader;
    TextWriter bk;
    PassInput pass;
    pass.parts = st.parts;
    pass.outfylnm = st.outfylnm;
    pass.verbose = st.opt.verbose;
    st.extracting = true;
    std::unique_ptr<DomainList> dom = live.email ? live.email->list() : nullptr;
    std::unique_ptr<DomainList> udom = live.book ? live.book->list() : nullptr;
    if ((dom || udom) && (dom || !st.opt.genemail) && (udom || !st.opt.genbook)) {
        scanlive(pass, dom.get(), udom.get(), reader, bk, con.out);
    } else {
        // With the trace, or when the lists did not fit in memory together:
        // they are dropped, and each pass reads the file.
        dom.reset();
        udom.reset();
        if (st.opt.genemail) scanemail(pass, reader, con.out);
        if (st.opt.genbook) scanbook(pass, st.opt.genemail, reader, bk, con.out);
    }
    bk.close();
    reader.close();
    keeptoend(std::move(dom), std::move(udom));

    if (lo.exports.any()) {
        st.exporting = true;
        con.out << cabinet::summaryline(exports.run(st.infylnm, con.out)) << '\n';
    }

    con.out << "PFC CLEANED!\n" << '\n';
    return Stop::done;
}

}  // namespace

Options parseoptions(const std::string& word) {
    Options opt;
    opt.genbook = hasletter(word, 'b');
    opt.genemail = hasletter(word, 'e');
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

int run(const std::vector<std::string>& args, Console& con) {
    RunState st;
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
        con.out << "ERROR: " << f.what();
    } catch (const std::bad_alloc&) {
        con.out << "ERROR: " << nomemory(st).what();
    } catch (const std::exception& e) {
        // Nothing else is thrown on purpose; should it happen, the files are
        // closed by now and the user still gets a message and status 1.
        con.out << "ERROR: "
                << housemsg(std::string("Unexpected failure (") + e.what() + ") while processing " + st.infylnm + " !",
                            "Please report this to the DROMBIX authors.");
    }
    con.out.flush();
    return status;
}

}  // namespace drombix
