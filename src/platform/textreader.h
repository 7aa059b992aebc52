// Reader of a DOS text file: CR LF read back as one line feed, the bytes
// read through a binary stream so that no platform's text mode has a say.
// The reader owns its file and closes it in its destructor.
#pragma once

#include <cstddef>
#include <string>

#include "platform/bytestream.h"

namespace drombix {

/// Its next block is read on a thread of its own while the lines of the
/// current one are taken.
class TextReader {
public:
    TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    /// Opens `path` for reading; false if that fails.
    bool open(const std::string& path);
    /// Reads the open descriptor `fd` from its start, and closes it when
    /// done; `path` names it in errors. False if it cannot be read.
    bool adopt(int fd, const std::string& path);
    bool isopen() const { return in_.isopen(); }
    const std::string& path() const { return path_; }
    /// Closes the file; does nothing when it is not open.
    void close() { in_.close(); }

    /// Reads one line into buf like fgets: at most size-1 characters, stopping
    /// after the line feed, NUL appended; CR LF arrives as one line feed.
    /// Returns false at the end of the file when nothing was read. Throws
    /// IoError(IoStep::read, path) on a read error.
    bool getline(char* buf, std::size_t size);
    /// Goes back to the first line.
    void rewind();

private:
    bool more();

    ByteStream in_;
    std::string path_;
};

}  // namespace drombix
