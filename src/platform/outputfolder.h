// An output that is a folder of files, replaced whole as an output file
// is: its files and folders are made in a new temporary folder beside it
// (NAME.drombix-tmp-<pid>-<random>), which takes the output's name only
// once it is complete. An earlier folder of that name is then moved aside,
// the new one takes the name and the earlier one is removed, so that a
// reader never sees old and new files mixed; an error or Q before that
// leaves the earlier folder as it was. The temporary folder is removed by
// the destructor, and by the handlers of platform/cleanup.h on a signal.
#pragma once

#include <string>

#include "platform/fileid.h"
#include "platform/outputdir.h"

namespace drombix {

class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder() { discard(); }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    /// Makes the temporary folder for the output folder `name` in `dir`,
    /// which must stay open as long as this folder; `shown` is the path
    /// messages name. False with errno set when it cannot be made, or when
    /// the name is a file or anything else but a folder or a link (ENOTDIR).
    bool create(const OutputDir& dir, const std::string& name, const std::string& shown);
    bool isopen() const { return inside_.isopen(); }
    const std::string& path() const { return path_; }
    /// The temporary folder, open: every file and folder of the output is
    /// made in it (platform/outputfile.h, OutputDir::make).
    const OutputDir& inside() const { return inside_; }
    /// Whether the folder now at the output's name holds the file `input`
    /// anywhere inside it (links are not followed, as its removal does not
    /// follow them).
    bool holds(const FileId& input) const;
    /// Moves the complete folder into place. Throws SameFileError when the
    /// folder it replaces holds `input` (nothing moved, the temporary
    /// folder removed); false with errno set when the move fails, the
    /// temporary folder removed and the earlier one as it was.
    bool movein(const FileId& input);
    /// Removes the temporary folder and everything in it.
    void discard() noexcept;

private:
    const OutputDir* dir_ = nullptr;
    OutputDir inside_;
    std::string name_;
    std::string temp_;  // the temporary folder's name in dir_
    std::string path_;
    int token_ = -1;
};

/// Whether the folder `name` in `dir` holds the file `input` anywhere
/// inside it, links not followed; false when there is no such folder.
bool folderholds(const OutputDir& dir, const std::string& name, const FileId& input);

}  // namespace drombix
