// The files and folders inside a folder output being built (its temporary
// folder, platform/outputfolder.h), named by paths relative to it with '/'
// between their parts. Each file is made new and written once, or opened
// again to add to it; nothing here replaces anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/outputdir.h"

namespace drombix {

/// Makes the folder `rel` inside `root`; 0, or the system's error code.
int makefolderin(const OutputDir& root, const std::string& rel);

class LeafFile {
public:
    LeafFile() = default;
    ~LeafFile() { (void)close(); }
    LeafFile(const LeafFile&) = delete;
    LeafFile& operator=(const LeafFile&) = delete;

    /// Creates `rel` inside `root`; it must not exist. False with errno set.
    bool create(const OutputDir& root, const std::string& rel);
    /// Opens the existing `rel` inside `root` to write at its end; false with errno set.
    bool append(const OutputDir& root, const std::string& rel);
    bool isopen() const { return fd_ >= 0; }
    /// Writes all `n` bytes; false with errno set.
    bool write(const char* p, std::size_t n);
    /// Sets the file's modification time to `utc` (seconds since 1970).
    bool settime(std::int64_t utc);
    /// Closes the file; false with errno set when that fails.
    bool close();

private:
    int fd_ = -1;
};

}  // namespace drombix
