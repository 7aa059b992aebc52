// Where an export's bytes go: a file, written in binary so that the bytes
// are the same on every system, or a string (the tests, the fuzz target).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fileid.h"
#include "platform/outputfile.h"

namespace drombix::cabinet {

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(std::string_view bytes) = 0;
};

class StringSink final : public Sink {
public:
    void write(std::string_view bytes) override { text.append(bytes.data(), bytes.size()); }
    std::string text;
};

/// An export file, buffered, written to a temporary file that takes the
/// export's name when close() finds it complete. A failed write or close
/// throws IoError (write); the destructor removes the temporary file.
class FileSink final : public Sink {
public:
    FileSink() = default;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    /// Creates the temporary file for `path`; false with errno set if it
    /// cannot be made. close() refuses to move it over a name that then
    /// leads to `input`.
    bool open(const std::string& path, const FileId& input = FileId{});
    /// About how many bytes the file will hold, right after open(): its
    /// buffer is made of that size, up to 1 MiB, rather than of 1 MiB
    /// whatever the file. Only the memory depends on it.
    void expect(std::uint64_t bytes);
    bool isopen() const { return file_.isopen(); }
    const std::string& path() const { return path_; }
    void write(std::string_view bytes) override;
    /// Writes out the buffer, closes and moves the file over its name;
    /// throws IoError (write), or SameFileError. Does nothing when not open.
    void close();
    /// Removes the file without moving it into place (Q at the prompt).
    void discard() noexcept;

private:
    void flush();
    [[noreturn]] void fail();

    static constexpr std::size_t kBuffer = 1 << 20;
    OutputFile file_;
    FileId input_;
    std::string path_;
    std::string buf_;
};

}  // namespace drombix::cabinet
