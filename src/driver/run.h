// The run sequence: command line, title screen, the lists in their order,
// the final message and the exit status.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "driver/outputtable.h"
#include "extract/outputs.h"
#include "textout.h"

namespace drombix {

/// What the option word asks for.
struct Options {
    /// Per row of the output table: its letter, in either case, is in the word.
    std::array<bool, kOutputCount> outputs{};
    bool verbose = false;  ///< v or V: trace list decisions
};

/// The console as the run sees it, so that tests can stand in for it.
struct Console {
    TextOut& out;                    ///< every message, error messages included
    TextOut& err;                    ///< one line for each failure and warning
    std::function<void()> clear;     ///< clears the screen (clrscr)
    std::function<int()> getkey;     ///< reads one key (getch)
    bool terminal = false;           ///< `out` is a terminal: an error message ends with a line end
    bool errterminal = false;        ///< `err` is a terminal: a long run shows a progress line there
};

/// Independent searches over the whole word, for the letter of each row of
/// the output table and v, in either case.
Options parseoptions(const std::string& word);
/// The usage text, without the line end that is added when it is written.
const std::string& usagetext();
/// The full help of -h and --help, ending with its line end.
const std::string& helptext();
/// The title screen, without the line end that is added when it is written.
const std::string& titletext();

/// Runs DROMBIX on the arguments that follow the program's name and returns
/// the exit status; every failure is written to the console here, and every
/// file is closed before this returns.
int run(const std::vector<std::string>& args, Console& con);

}  // namespace drombix
