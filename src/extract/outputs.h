// The lists, each described once as a row (how its lines are found,
// scanned and written; its name and letter are its output's, in the
// driver's table of outputs), and the one function that makes a list's
// file from a source of lines.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "extract/domlist.h"
#include "platform/dospath.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"
#include "textout.h"

namespace drombix {

/// What the driver hands to every list.
struct PassInput {
    PathParts parts;        ///< drive, dir and file of the cabinet file
    std::string outfylnm;   ///< path of the complete cleaned text file
    bool verbose = false;   ///< trace list decisions and print the summary
};

/// The lines that can hold a find: those holding `needle`. They are found
/// by its byte at `key`, the rarest in mail text.
struct LineTest {
    std::string_view needle;
    std::size_t key;
};

/// What a list's writer counted.
struct ListCounts {
    long domains = 0;
    long names = 0;
};

/// Places the finds of one NUL-terminated line (at most 127 characters)
/// into the list; prints the trace lines to `trace` when it is not null.
using LineScanner = void (*)(const char* s, ListBuilder& list, TextOut* trace);
/// Writes the whole list to the open file of the list.
using ListWriter = ListCounts (*)(const DomainList& list, TextWriter& w);

/// One list.
struct OutputRow {
    NameKind kind;           ///< addresses or links
    LineTest test;           ///< which lines the live list scans
    LineScanner scan;        ///< finds of a line
    ListWriter write;        ///< the file from the list
    std::string_view word;   ///< what the trace summary counts
};

/// Number of lists.
inline constexpr std::size_t kOutputs = 2;
/// Every list, in the order a run makes them: the addresses, the links.
const std::array<OutputRow, kOutputs>& outputrows();

/// Feeds the lines of `text` (whole lines with CR LF, as written to the
/// cleaned text file) that pass the row's test to its scanner, without a
/// trace, each as the reader would hand it back.
void scanlines(const OutputRow& row, const char* text, std::size_t size, DomainList& list);

/// How many places of `text` hold the row's needle: the text holds at
/// most as many finds.
std::size_t countmarks(const OutputRow& row, const char* text, std::size_t size);

/// Makes the file of `row` through `w`, open on it since before the
/// prompt: names it on the console after `stage`, builds the list, writes it with the
/// summary when verbose, and closes the file, which moves it into place.
/// The list is `live` when given, else read back from `reader`, open on
/// the cleaned text file (rewound first), with the trace when verbose.
/// Returns the live list, which the caller keeps or drops. Throws IoError
/// when a file cannot be written or read. `written` is given when `w`
/// already holds the live list's text under hold() (LiveList::written()):
/// its counts, and the text is kept rather than made again.
std::unique_ptr<DomainList> extractlist(const OutputRow& row, std::string_view stage, const PassInput& in,
                                        TextReader& reader,
                                        std::unique_ptr<DomainList> live, TextWriter& w, TextOut& con,
                                        const ListCounts* written = nullptr);

}  // namespace drombix
