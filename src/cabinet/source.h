// Where the cabinet reader takes its bytes from: the cabinet file, read at
// absolute offsets (the tests and the fuzz target have a source of bytes in
// memory). Nothing here reads more than it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/randfile.h"

namespace drombix::cabinet {

class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    /// Reads exactly `n` bytes at `off` into `dst`; false when they are not
    /// all inside the source. A failing read of the file throws IoError (read).
    virtual bool readat(std::uint64_t off, void* dst, std::size_t n) const = 0;
    /// All of the source's bytes when they are in memory already, so that
    /// a reader may look at them where they are; nullptr otherwise.
    virtual const unsigned char* inmemory() const { return nullptr; }
};

/// The cabinet file. A read error throws IoError (read).
class FileSource final : public Source {
public:
    /// Reads the file the open descriptor `fd` reads (it stays the
    /// caller's), named `path` in messages; false when it is no regular file.
    bool openfd(int fd, const std::string& path);
    std::uint64_t size() const override { return file_.size(); }
    bool readat(std::uint64_t off, void* dst, std::size_t n) const override;

private:
    RandomFile file_;
    std::string path_;
};

}  // namespace drombix::cabinet
