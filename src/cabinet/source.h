// Where the cabinet reader takes its bytes from: the cabinet file, read at
// absolute offsets, or bytes already in memory (the tests and the fuzz
// target). Nothing here reads more than it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/randfile.h"

namespace drombix::cabinet {

class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    /// Reads exactly `n` bytes at `off` into `dst`; false when they are not
    /// all inside the source. A failing read of the file throws IoError (read).
    virtual bool readat(std::uint64_t off, void* dst, std::size_t n) const = 0;
};

/// Bytes in memory; they must outlive the source.
class MemorySource final : public Source {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readat(std::uint64_t off, void* dst, std::size_t n) const override;

private:
    std::string_view bytes_;
};

/// The cabinet file. A read error throws IoError (read).
class FileSource final : public Source {
public:
    /// False when `path` cannot be opened as a regular file.
    bool open(const std::string& path);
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
