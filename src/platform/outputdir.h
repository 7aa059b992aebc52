// The folder the outputs of a run go into, opened once before the prompt
// and held: every output is created, moved into place and removed relative
// to it, so that a folder renamed or replaced meanwhile still gets its files
// (or the run ends with the reason), and no temporary file is left in a
// place that no longer has the name it had.
#pragma once

#include <string>

namespace drombix {

class OutputDir {
public:
    OutputDir() = default;
    ~OutputDir();
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;

    /// Opens the folder `path` as the user named it ("" for the current
    /// folder, else ending in a separator or a drive "X:"); 0, or the
    /// system's error code. With `hold` on Windows the folder cannot be
    /// renamed or removed while it is open.
    int open(const std::string& path, bool hold = true);
    /// Makes the folder `name` inside `parent` (it must not exist) and
    /// opens it; 0, or the system's error code.
    int make(const OutputDir& parent, const std::string& name);
    void close() noexcept;
    bool isopen() const { return open_; }
    /// The descriptor names are taken relative to (POSIX); -1 on Windows.
    int fd() const { return fd_; }
    /// The path of `name` inside the folder: how the system reaches it on
    /// Windows, and what a message names.
    std::string pathof(const std::string& name) const { return path_ + name; }

private:
    int fd_ = -1;
#ifdef _WIN32
    void* handle_ = nullptr;  // the folder held open
#endif
    bool open_ = false;
    std::string path_;  // "" or ending in a separator or "X:"
};

/// Removes the folder `name` in the folder open as `dirfd` (-1: `name` is a
/// path) and everything in it; links are removed, never followed. Safe in
/// a signal handler on POSIX systems.
void removetree(int dirfd, const char* name) noexcept;

#ifdef _WIN32
/// A name as the wide-character file functions take it.
std::wstring widepath(const std::string& s);

/// What a path names, links not followed: nothing, a folder, another file,
/// a link the system opens as itself (renamed or removed, the link goes
/// and what it leads to stays), or a link it opens only as what it leads to
/// (as an emulator shows a POSIX link), which every rename or removal by
/// its name would do to what it leads to.
enum class EntryKind { none, folder, file, link, opaquelink };
EntryKind entrykind(const std::wstring& path);
#endif

}  // namespace drombix
