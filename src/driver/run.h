// The run sequence: command line, title screen, the passes in their order,
// the final message and the exit status.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace drombix {

/// What the option word asks for.
struct Options {
    bool genbook = false;   ///< b or B: write the bookmark file
    bool genemail = false;  ///< e or E: write the address file
    bool verbose = false;   ///< v or V: trace list decisions
};

/// The console as the run sees it, so that tests can stand in for it.
struct Console {
    std::ostream& out;               ///< every message, error messages included
    std::function<void()> clear;     ///< clears the screen (clrscr)
    std::function<int()> getkey;     ///< reads one key (getch)
};

/// Three independent searches over the whole word, for b, e and v in either case.
Options parseoptions(const std::string& word);
/// The usage text, without the line end that is added when it is written.
const std::string& usagetext();
/// The title screen, without the line end that is added when it is written.
const std::string& titletext();

/// Runs DROMBIX on the arguments that follow the program's name and returns
/// the exit status; every failure is written to the console here, and every
/// file is closed before this returns.
int run(const std::vector<std::string>& args, Console& con);

}  // namespace drombix
