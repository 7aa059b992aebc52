// Long options: taken out of the arguments wherever they stand, before the
// rest is read as the cabinet file and the option word.
#pragma once

#include <string>
#include <vector>

#include "cabinet/exports.h"

namespace drombix {

struct LongOptions {
    std::vector<std::string> rest;      ///< the arguments that are no long option, in order
    cabinet::ExportRequest exports;     ///< --mbox, --favorites, --contacts
    bool help = false;                  ///< --help came first of --help and --version
    bool version = false;               ///< --version came first
};

/// True for an argument that starts with "--" and is no option word: one
/// that holds only the letters b, e and v (either case) after the dashes
/// stays an option word.
bool islongoption(const std::string& arg);

/// Takes the long options out of `args`. Throws unknownoption()
/// for one it does not know.
LongOptions takelongoptions(const std::vector<std::string>& args);

}  // namespace drombix
