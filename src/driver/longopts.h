// Long options: taken out of the arguments wherever they stand, before the
// rest is read as the cabinet file and the option words.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/outputtable.h"

namespace drombix {

struct LongOptions {
    std::vector<std::string> rest;      ///< the arguments that are no long option, in order
    /// Per row of the output table: its long option was given.
    std::array<bool, kOutputCount> outputs{};
    std::optional<std::string> outputdir;  ///< --output-dir DIR or --output-dir=DIR, the last one given
    std::optional<std::string> timezone;   ///< --timezone ZONE or --timezone=ZONE, the last one given
    bool inflate = false;               ///< --inflate: the text and the lists hold the compressed bodies' text
    bool help = false;                  ///< --help came first of --help and --version
    bool version = false;               ///< --version came first
    bool deleted = false;               ///< --deleted: the mail exports also take the deleted areas' mail
    /// Whether the output whose long option is `option` was asked for.
    bool asks(std::string_view option) const;
};

/// One long option the parser knows.
struct LongOptionName {
    enum Id { outputdir, output, timezone, inflate, deleted, help, version };
    std::string name;   ///< with its dashes
    bool takesvalue;    ///< followed by a value: "--name VALUE" or "--name=VALUE"
    Id id;
    std::size_t row = 0;     ///< for `output`: its row of the output table
    std::string valuename;   ///< what the usage calls its value
};

/// Every long option the parser accepts, and only those, in the order the
/// help lists them: --output-dir, those of the output table's rows,
/// --timezone, --help and --version.
const std::vector<LongOptionName>& longoptionnames();

/// True for an argument that starts with "--" and is no option word: one
/// that holds only the letters b, e and v (either case) after the dashes
/// stays an option word.
bool islongoption(const std::string& arg);

/// Other spellings accepted for a long option (--favourites), with the
/// name they stand for; the help does not list them.
struct LongOptionAlias {
    const char* alias;
    const char* name;
};
const std::vector<LongOptionAlias>& longoptionaliases();

/// The known long option that `arg` (up to a '=', case ignored) is one
/// edit away from, or is once a British spelling is made American; "" for
/// none.
std::string closelongoption(const std::string& arg);

/// The long option that an option word with one dash stands for
/// ("-mbox", "-output-dir=DIR": "--mbox", "--output-dir"); "" for none.
std::string onedashoption(const std::string& word);

/// Takes the long options out of `args`. Throws unknownoption() for one it
/// does not know, needsdirectory() for --output-dir and needszone() for
/// --timezone without a value.
LongOptions takelongoptions(const std::vector<std::string>& args);

}  // namespace drombix
