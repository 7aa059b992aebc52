// The outputs of one run, made from the rows of the output table that the
// command line asked for: their paths, their writers, created before the
// prompt in the folder the run holds open, discarded on Q and on errors,
// and moved into place in the table's order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/outputtable.h"
#include "platform/fileid.h"
#include "platform/outputdir.h"
#include "platform/outputfolder.h"
#include "platform/textwriter.h"

namespace drombix {

class OutputSet {
public:
    /// The rows `asked` (the cleaned text always) named from `names`;
    /// nothing is opened or created yet. Every writer object exists from
    /// here on, so that the consumers can be made before anything is.
    OutputSet(const std::array<bool, kOutputCount>& asked, const OutputNames& names);
    /// The cleaned text's writer goes first: its reader threads write the
    /// lists' files until it is closed.
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    bool asked(std::size_t row) const { return slots_[row].asked; }
    /// The path of the row's output as messages name it.
    const std::string& path(std::size_t row) const { return slots_[row].path; }
    /// The row's writer: its file, or its folder.
    TextWriter& file(std::size_t row) { return *slots_[row].file; }
    OutputFolder& folder(std::size_t row) { return *slots_[row].folder; }
    OutputTarget target(std::size_t row);

    /// Opens and holds the folder every output goes into. Throws IoError
    /// (create) for the cleaned text file when it cannot be opened.
    void openfolder();
    /// Throws SameFileError for the first output, in the table's order,
    /// whose name leads to the cabinet file `input`, or a folder output
    /// whose earlier folder holds it. Before anything is opened; each
    /// output is checked again when it is moved into place.
    void refuse(const FileId& input) const;
    /// Creates every output asked for, in the table's order; throws IoError
    /// (create) for the first that cannot be. `expect` (0: not known) is
    /// about how long each file may be: the cabinet's size; with `ring`,
    /// each file's buffers are written by a ring of its own.
    void create(const FileId& input, std::uint64_t expect, bool ring);
    /// Moves an export's file or folder into place; throws as its writer
    /// does when that fails.
    void movein(std::size_t row, const FileId& input);
    /// Q at the prompt: the cleaned text leaves an empty file where none
    /// was, every other output goes.
    void quit();

private:
    struct Slot {
        bool asked = false;
        std::string name;  // in the folder
        std::string path;  // as messages name it
        std::unique_ptr<TextWriter> file;
        std::unique_ptr<OutputFolder> folder;
    };
    OutputDir dir_;  // outlives every writer
    std::string folderpath_;
    std::array<Slot, kOutputCount> slots_;
};

}  // namespace drombix
