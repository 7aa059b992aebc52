// Long options: taken out of the arguments wherever they stand, before the
// rest is read as the cabinet file and the option words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cabinet/exports.h"

namespace drombix {

struct LongOptions {
    std::vector<std::string> rest;      ///< the arguments that are no long option, in order
    cabinet::ExportRequest exports;     ///< --mbox, --favorites, --contacts
    std::optional<std::string> outputdir;  ///< --output-dir DIR or --output-dir=DIR, the last one given
    bool help = false;                  ///< --help came first of --help and --version
    bool version = false;               ///< --version came first
};

/// One long option the parser knows.
struct LongOptionName {
    enum Id { outputdir, mbox, favorites, contacts, help, version };
    const char* name;   ///< with its dashes
    bool takesvalue;    ///< followed by a value: "--name VALUE" or "--name=VALUE"
    Id id;
};

/// Every long option the parser accepts, and only those, in the order the
/// help lists them.
const std::vector<LongOptionName>& longoptionnames();

/// True for an argument that starts with "--" and is no option word: one
/// that holds only the letters b, e and v (either case) after the dashes
/// stays an option word.
bool islongoption(const std::string& arg);

/// Takes the long options out of `args`. Throws unknownoption() for one it
/// does not know and needsdirectory() for --output-dir without a value.
LongOptions takelongoptions(const std::vector<std::string>& args);

}  // namespace drombix
