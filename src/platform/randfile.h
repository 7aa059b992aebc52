// A file read at absolute offsets, without a position of its own: the
// cabinet reader follows pointers through the file and reads only what
// they lead to. The file is closed by the destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drombix {

class RandomFile {
public:
    RandomFile() = default;
    ~RandomFile();
    RandomFile(const RandomFile&) = delete;
    RandomFile& operator=(const RandomFile&) = delete;

    /// Reads, through a descriptor of its own, the regular file that the
    /// open descriptor `fd` reads (which stays the caller's); false if it
    /// cannot be duplicated or is no regular file.
    bool openfd(int fd);
    void close();
    bool isopen() const { return handle_ != nullptr; }
    /// The file's size when it was opened.
    std::uint64_t size() const { return size_; }
    /// Reads up to `n` bytes at `off`; returns how many were read (fewer only
    /// at the end of the file), or -1 on a read error.
    long long readat(std::uint64_t off, void* dst, std::size_t n) const;

private:
    /// Keeps the descriptor or handle `h` if it reads a regular file, and
    /// closes it otherwise.
    bool keep(void* h);

    void* handle_ = nullptr;  // the descriptor or the handle, behind a pointer for both systems
    std::uint64_t size_ = 0;
};

}  // namespace drombix
