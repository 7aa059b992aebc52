// Arbitrary command lines through the driver's run function, inside a folder
// of its own: option words and paths are made from the input, with every '/'
// turned into '\' and a directory of ".." turned into ".", so no path can
// leave the folder. After each run the folder around it must be untouched,
// the cabinet files unchanged, the status and the console must agree on how
// the run ended, and the error stream must hold one line for a failure and
// at most the warning for a file that is no cabinet otherwise.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run.h"
#include "scratch.h"
#include "textout.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "run broken: %s\n", what);
    std::abort();
}

// Cabinet files put in the folder before every run: text with an address, a
// link and a marker; one without line feeds; links to the first one under
// the names of output files; a directory with a cabinet file's name.
const std::string kMail =
    "Hello from the cabinet\nwrite to Joe@Example.COM\nsee http://www.example.org/x AOLH y\n";
const std::string kFlat(300, 'x');

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> found;
    DIR* d = opendir(dir.c_str());
    check(d != nullptr, "folder gone");
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") found.push_back(n);
    }
    closedir(d);
    return found;
}

void put(const std::string& name, const std::string& text) {
    std::ofstream f(name, std::ios::binary);
    f << text;
}

std::string slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void fixtures() {
    put("MAIL.PFC", kMail);
    put("FLAT", kFlat);
    check(symlink("MAIL.PFC", "MAIL.ASC") == 0, "symlink");
    check(link("MAIL.PFC", "MAIL.eml") == 0, "hard link");
    check(mkdir("DIR.PFC", 0700) == 0, "mkdir");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The outer folder holds only the work folder, which is the current one
    // while the input runs; both go when it is done.
    const fuzzing::Scratch outer("cli");
    const std::string work = outer.path() + "/work";
    check(mkdir(work.c_str(), 0700) == 0, "mkdir work");
    const fuzzing::InFolder here(work);
    fixtures();

    // The first byte is the key pressed at the prompt; the rest are the
    // words of the command line, separated by zero bytes.
    const int key = size > 0 ? data[0] : 0;
    std::vector<std::string> args;
    if (size > 1) {
        args.emplace_back();
        for (std::size_t i = 1; i < size && args.size() <= 4; ++i) {
            if (data[i] == 0) {
                args.emplace_back();
            } else {
                args.back().push_back(static_cast<char>(data[i]));
            }
        }
    }
    for (std::string& a : args) {
        if (a == "/?") continue;  // the help request touches no file
        for (char& c : a) {
            if (c == '/') c = '\\';
        }
    }
    // ".." is the only name that leads out once '/' is gone; as the value of
    // --output-dir (after '=' or as the next word) it would.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "..") args[i] = ".";
        if (args[i] == "--output-dir=..") args[i] = "--output-dir=.";
    }

    drombix::StringOut out;
    drombix::StringOut err;
    int keys = 0;
    drombix::Console con{out, err, [] {}, [&] {
                             ++keys;
                             return key;
                         }};
    const int status = drombix::run(args, con);
    const std::string text = out.str();
    const std::string errors = err.str();
    // Lines of the form "drombix: PATH: REASON" (a path may hold a line end
    // of its own): a failure's, after at most the warning.
    const std::string warning = "does not look like a cabinet file; cleaning it all the same\n";
    const auto first = errors.find(warning);
    const bool warned = first != std::string::npos;
    check(!warned || errors.find(warning, first + 1) == std::string::npos, "the warning twice");
    check(errors.empty() || (errors.rfind("drombix: ", 0) == 0 && errors.back() == '\n'),
          "an error stream that is not whole lines of the program's");
    const bool failureline = errors.size() > (warned ? first + warning.size() : 0);

    check(status == 0 || status == 1, "status other than 0 and 1");
    check(keys <= 1, "more than one key read");
    // Paths are echoed, so the ends are told apart by what the text ends with.
    const auto endswith = [&](const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (status == 1) {
        // Every failure the run knows ends in an error message; an unexpected
        // exception would be a fault.
        static const char* const kAdvice[] = {"Must be one of -e, -b, -eb, -be.", "and that this file exists.",
                                              "Please check available disk space.", "Please rename the input file.",
                                              "Please check the disk.", "Please free some memory and try again.",
                                              "Type DROMBIX --help for the options.",
                                              "Please create it, or name an existing one with --output-dir.",
                                              "Please run DROMBIX again once nothing writes to it.",
                                              "It names a file: DROMBIX cleans one cabinet file per run.",
                                              "Add --mbox, --folders, --eml or --html.",
                                              "Please give an offset such as -0500 or a zone name such as America/New_York.",
                                              "Please close some files, or raise the limit (ulimit -n).",
                                              "Please install zlib: --mbox needs it for the compressed mail."};
        // Advice that names the option meant, as its last line.
        static const char* const kNamed[] = {"Type DROMBIX --help for the options; did you mean --",
                                             "Long options take two dashes: did you mean --"};
        bool known = false;
        for (const char* a : kAdvice) known = known || endswith(std::string("\n       ") + a);
        const std::size_t last = text.rfind("\n       ");
        for (const char* a : kNamed) {
            known = known || (last != std::string::npos && text.compare(last + 8, std::strlen(a), a) == 0 &&
                              text.back() == '?' && text.find('\n', last + 1) == std::string::npos);
        }
        check(known, "status 1 without a known error message at the end");
        check(text.find("ERROR: ") != std::string::npos, "status 1 without ERROR");
        check(failureline, "status 1 without its line on the error stream");
    } else {
        check(!failureline, "status 0 with another line than the warning on the error stream");
        const bool help = text == drombix::usagetext() + "\n" || text == drombix::helptext();
        const bool version = endswith(" " DROMBIX_VERSION "\n") && text.rfind("DROMBIX ", 0) == 0;
        const bool quit = endswith(drombix::titletext() + "\n") && (key == 'q' || key == 'Q');
        const bool done = endswith("PFC CLEANED!\n\n") && keys == 1 && key != 'q' && key != 'Q';
        check(help || version || quit || done, "status 0 without a normal end");
    }

    // Nothing outside the work folder, and the cabinet files only read.
    const std::vector<std::string> around = names(outer.path());
    check(around.size() == 1 && around[0] == "work", "a file outside the work folder");
    check(slurp("MAIL.PFC") == kMail, "cabinet file changed");
    check(slurp("FLAT") == kFlat, "cabinet file without line feeds changed");
    struct stat st {};
    check(lstat("MAIL.ASC", &st) == 0 && S_ISLNK(st.st_mode), "symbolic link replaced");
    // Every run, however it ended, removed its temporary files.
    for (const std::string& n : names(".")) check(n.find(".drombix-tmp-") == std::string::npos, "temporary file left");
    return 0;
}
