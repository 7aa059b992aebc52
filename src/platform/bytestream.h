// A buffered reader of raw bytes with the push-back, offset and
// repositioning rules the cleaning filter and the marker test rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace drombix {

class ByteStream {
public:
    static constexpr int kEof = -1;

    ByteStream() = default;
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    /// Opens `path` for raw reading; false if it cannot be opened or is a directory.
    bool open(const std::string& path);
    /// Closes the file; safe to call twice.
    void close();
    bool isopen() const;

    /// Reads one byte (0..255), or kEof; only the read that finds the end sets eof().
    int getc();
    /// Pushes one byte back so that the next read returns it.
    void ungetc(int c);
    /// Offset of the next byte to be read; a pushed-back byte counts as not yet read.
    std::int64_t tell() const;
    /// Reads at most size-1 bytes into buf, stopping after a line feed or at the
    /// end, zero bytes stored like any other; appends a NUL. Returns the count read.
    std::size_t getline(char* buf, std::size_t size);
    /// Goes to an absolute offset (past the end allowed); drops pushed-back and
    /// read-ahead bytes and clears the end-of-file indicator.
    void seek(std::int64_t offset);

    bool eof() const;
    /// True once a read failed for another reason than the end of the file.
    bool error() const;
};

}  // namespace drombix
