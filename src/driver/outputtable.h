// Every output of a run, one row each: how it is asked for, its name, its
// console stage line, what produces it and the kind of writer it needs.
// From these rows alone come the paths, the files and folders made before
// the prompt, the refusal of a name that leads to the cabinet file, the
// discarding on Q and on errors, the order of moving into place, the long
// options the parser takes and the output lines of the help and the usage.
// Adding an output is a row here and the file of its producer.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "cabinet/consumer.h"
#include "extract/outputs.h"
#include "platform/dospath.h"
#include "platform/outputfolder.h"
#include "platform/textwriter.h"

namespace drombix {

/// How an output's name is made from the cabinet file's.
enum class Naming {
    dos,    ///< the base name cut to 8 characters, as the DOS path split cuts it
    whole,  ///< the whole base name
};

/// What an output is written through; both are replaced whole.
enum class WriterKind {
    file,    ///< one file (platform/textwriter.h)
    folder,  ///< a folder of files (platform/outputfolder.h)
};

/// Where an export's consumer writes: the writer of its kind.
struct OutputTarget {
    TextWriter* file = nullptr;
    OutputFolder* folder = nullptr;
};

/// Makes the consumer that writes an export into `to`.
using ExportMaker = std::unique_ptr<cabinet::Consumer> (*)(const OutputTarget& to);

/// One output.
struct Output {
    std::string_view key;     ///< what code and tests call it
    char letter;              ///< asked for by this letter of the option word (either case); 0: none
    std::string_view option;  ///< or by this long option; with neither, always written
    std::string_view name;    ///< the extension of its file, or the suffix of its folder
    Naming naming;
    WriterKind writer;
    std::string_view stage;   ///< the console line that names its path
    std::string_view holds;   ///< what it holds, for the help
    std::string_view usage;   ///< a letter's output as the usage text names it
    const OutputRow* list;    ///< a list: the list it writes; null for others
    ExportMaker make;         ///< an export: its consumer; null for others
};

/// Number of outputs.
inline constexpr std::size_t kOutputCount = 9;
/// Every output, in the order a run makes them and moves them into place:
/// the cleaned text, the lists, the exports.
const std::array<Output, kOutputCount>& outputtable();
/// The row of the output that is always written: the cleaned text.
inline constexpr std::size_t kTextOutput = 0;
/// The row whose list is `list`.
const Output& outputof(const OutputRow& list);

/// What the names of a run's outputs are made from.
struct OutputNames {
    PathParts parts;    ///< the folder, and the base name cut to 8 characters
    std::string whole;  ///< the whole base name
};

/// The name of `o` inside the output folder.
std::string outputname(const Output& o, const OutputNames& names);
/// The path of `o` as messages name it: the folder and the name.
std::string outputpath(const Output& o, const OutputNames& names);
/// The path of the file of `list` beside the cabinet file split as `parts`.
std::string outputpath(const OutputRow& list, const PathParts& parts);

/// The lines of the help that name the outputs: those of the option
/// letters ("  b    also write ..."), those of the long options that ask
/// for outputs, and the list of every output's name.
std::string helpletters();
std::string helpoptions();
std::string helpnames();
/// The usage text's lines of the letters ("\t-b --> ...").
std::string usageletters();

}  // namespace drombix
