// An output file written whole or not at all: the bytes go to a new
// temporary file in the output's own folder, named after it
// (NAME.EXT.drombix-tmp-<pid>-<random>), which is moved over the output's
// name only once every write and the close have succeeded. Until then an
// earlier file of that name stays as it was; a name that is a link is
// replaced, never written through, and a name that is by then anything but
// a file or a link (a folder, a device) is refused, never moved over or
// aside. Everything is done relative to the folder the file was created
// in, held open (platform/outputdir.h). The temporary file is removed by
// the destructor, and by the handlers of platform/cleanup.h on a signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/worker.h"
#include "platform/fileid.h"
#include "platform/outputdir.h"

namespace drombix {

/// An output's name led to the cabinet file when it was to be moved into
/// place; nothing was moved.
struct SameFileError : std::runtime_error {
    explicit SameFileError(const std::string& p) : std::runtime_error("same file " + p), path(p) {}
    std::string path;
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Creates the temporary file for the output `name` in the folder
    /// `dir`, which must stay open as long as this file; `shown` is the
    /// path messages name. False with errno set when it cannot be made, or
    /// when the name is a folder or a file the user may not write (errors
    /// the output itself would have given).
    bool create(const OutputDir& dir, const std::string& name, const std::string& shown);
    /// The same for the output `path`, in a folder of its own opened here.
    bool create(const std::string& path);
    bool isopen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    /// Writes all `n` bytes; false with errno set when that fails. Safe on
    /// another thread than the one that created the file.
    bool writeall(const char* p, std::size_t n) const;
    /// Closes the temporary file, its permission bits those of the file it
    /// will replace; false with errno set when that fails. With `keepread`,
    /// a descriptor that reads the file from its start stays open for
    /// takereadfd().
    bool finish(bool keepread = false);
    /// The read descriptor kept by finish(), which the caller then owns; -1
    /// when none.
    int takereadfd();
    /// Moves the finished file over its name. Throws SameFileError when the
    /// name now leads to `input` (nothing moved, the temporary file
    /// removed), and false with errno set when the move fails.
    bool movein(const FileId& input);
    /// Removes the temporary file, closing what is open.
    void discard() noexcept;
    /// Where no file of the output's name exists, the (empty) temporary
    /// file takes the name; otherwise it is removed.
    void leaveempty();

private:
    /// Files smaller than this are removed on the caller's thread.
    static constexpr std::int64_t kRemoveHere = std::int64_t{1} << 20;
    /// Removes the file the move replaced (of `size` bytes), now under the
    /// temporary name, on a thread of its own where one can be had when it
    /// is large: freeing a large file takes a while (bench/RESULTS.md,
    /// "Removing a replaced file"), and the run goes on meanwhile.
    void removereplaced(const std::string& name, std::int64_t size);
    void joinremoval() noexcept;
    /// Moves the temporary file over the name; see moveover() per system.
    bool moveover(bool& swapped, std::int64_t& size);

    OutputDir own_;                    // the folder of create(path)
    const OutputDir* dir_ = nullptr;   // where name_ and temp_ are
    std::string name_;                 // the output's name in dir_
    std::unique_ptr<Worker> removal_;
    std::string replaced_;  // the file being removed by removal_
    int replacedtoken_ = -1;
    int fd_ = -1;      // write descriptor of the temporary file
    int readfd_ = -1;  // kept by finish(keepread)
    int token_ = -1;   // in the cleanup list
    bool closed_ = false;
    std::string path_;
    std::string temp_;  // the temporary file's name in dir_
};

/// Whether `name` in the folder `dir` leads (links followed) to the file `input`.
bool leadsto(const OutputDir& dir, const std::string& name, const FileId& input);

/// The folder part of `path` (up to its last separator, or a drive "X:")
/// and the name after it.
void splitpath(const std::string& path, std::string& folder, std::string& name);

}  // namespace drombix
