// Where an export's bytes go: a file, written in binary so that the bytes
// are the same on every system, or a string (the tests, the fuzz target).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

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

/// An export file, buffered. A failed write or close throws
/// IoError (write); the destructor closes without a word.
class FileSink final : public Sink {
public:
    FileSink() = default;
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    /// Creates or empties `path`; false if it cannot be opened.
    bool open(const std::string& path);
    bool isopen() const { return fp_ != nullptr; }
    const std::string& path() const { return path_; }
    void write(std::string_view bytes) override;
    /// Writes out the buffer and closes; does nothing when not open.
    void close();

private:
    void flush();

    static constexpr std::size_t kBuffer = 1 << 20;
    std::FILE* fp_ = nullptr;
    std::string path_;
    std::string buf_;
};

}  // namespace drombix::cabinet
