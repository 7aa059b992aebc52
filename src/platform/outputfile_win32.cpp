/*
 * Writes an output file on Windows by way of a temporary file in the same folder: create() opens
 * it, writeall() fills it, finish() closes the write descriptor and moveover() renames it onto the
 * output's name. discard() deletes whatever temp_ names, so an empty temp_ means there is nothing
 * to delete. The member functions that can fail return false with errno set, and errors of the
 * Windows API are translated by errnoof() on the way.
 */
#include <fcntl.h>
#include <io.h>

#include "platform/winapi.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/cleanup.h"
#include "platform/outputfile.h"

namespace drombix {

std::string tempname(const std::string& path, long pid, unsigned attempt);

namespace {

// Takes the descriptor by reference and leaves -1 in it, so a second call on the same field does
// nothing.
void closefd(int& fd) {
    if (fd >= 0) (void)_close(fd);
    fd = -1;
}

std::wstring widen(const std::string& s) { return widepath(s); }

// Codes not listed become EIO. A sharing violation, where another process has the file open in a
// conflicting way, is reported as EACCES like a refused access.
int errnoof(DWORD e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

}  // namespace

void removefile(const OutputDir& dir, const std::string& name) noexcept {
    (void)DeleteFileW(widen(dir.pathof(name)).c_str());
}

bool leadsto(const OutputDir& dir, const std::string& name, const FileId& input) {
    return sameid(idofpath(dir.pathof(name)), input);
}

// Windows replaces the file of that name in one move; nothing is left to
// remove afterwards. A folder in the name's place is refused.
bool OutputFile::moveover(bool& swapped, std::int64_t& size) {
    swapped = false;
    size = 0;
    const std::wstring path = widen(dir_->pathof(name_));
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return false;
    }
    // Both outcomes leave temp_ and token_ as they were, so after a failed move discard() can
    // still delete the temporary file.
    if (MoveFileExW(widen(dir_->pathof(temp_)).c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        errno = errnoof(GetLastError());
        return false;
    }
    return true;
}

bool OutputFile::create(const OutputDir& dir, const std::string& name, const std::string& shown) {
    discard();
    dir_ = &dir;
    name_ = name;
    path_ = shown;
    closed_ = false;
    // An empty name stands for no file inside the folder, so it gets the same error as a name held
    // by a folder.
    if (name.empty()) {
        errno = EISDIR;
        return false;
    }
    const std::string path = dir.pathof(name);
    const DWORD attrs = GetFileAttributesW(widen(path).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
            return false;
        }
        // Checked before anything is written, so a read-only file is refused at the start and not
        // after all the work.
        if ((attrs & FILE_ATTRIBUTE_READONLY) != 0) {
            errno = EACCES;
            return false;
        }
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD err = 0;
    // CREATE_NEW fails when the name exists, so a file already there is not opened or truncated;
    // the next attempt number gives another name. Any other error ends the loop at once. With all
    // 100 names taken, err holds the "exists" code and the caller sees EEXIST.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_ = tempname(name, static_cast<long>(GetCurrentProcessId()), attempt);
        // Shared for deletion too, so that the file can be moved over its
        // name while the read descriptor is still open.
        h = CreateFileW(widen(dir.pathof(temp_)).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        err = GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        temp_.clear();
        errno = errnoof(err);
        return false;
    }
    // On success the descriptor owns the handle, and _close() closes both. On failure the handle
    // is still ours, so it is closed here before the file is deleted. _O_BINARY keeps line ends
    // from being translated.
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(h);
        (void)DeleteFileW(widen(dir.pathof(temp_)).c_str());
        temp_.clear();
        errno = EMFILE;
        return false;
    }
    token_ = notetemp(-1, dir.pathof(temp_));
    return true;
}

bool OutputFile::writeall(const char* p, std::size_t n) const {
    while (n > 0) {
        // _write() returns an int, so a chunk must stay below 2 GiB. 2684354560 bytes go out as
        // 1073741824, 1073741824 and 536870912 when each chunk is written whole.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
        const int k = _write(fd_, p, chunk);
        if (k <= 0) {
            // A write of 0 bytes is no error to the C library, so errno has to be set here.
            if (k == 0) errno = EIO;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool OutputFile::finish(bool keepread) {
    // Already finished or not open: a repeated call succeeds without doing anything.
    if (fd_ < 0) return true;
    if (keepread) {
        // Duplicated before the close, because the file has to stay open for reading. If this
        // fails, fd_ is still set and discard() closes it.
        readfd_ = _dup(fd_);
        if (readfd_ < 0) return false;
    }
    const int fd = fd_;
    // Cleared before _close(), so that a failed close is not followed by a second one on the same
    // number.
    fd_ = -1;
    closed_ = true;
    return _close(fd) == 0;
}

// The descriptors go first, since Windows removes a deleted file's name for good when its last
// handle is closed. dir_ is used just when temp_ is set, so this is fine on an object for which
// create() has not run.
void OutputFile::discard() noexcept {
    closefd(fd_);
    closefd(readfd_);
    if (!temp_.empty()) (void)DeleteFileW(widen(dir_->pathof(temp_)).c_str());
    forgettemp(token_);
    token_ = -1;
    temp_.clear();
    closed_ = false;
}

void OutputFile::leaveempty() {
    closefd(fd_);
    closefd(readfd_);
    // Without MOVEFILE_REPLACE_EXISTING a file of that name stays as it is.
    if (!temp_.empty() && MoveFileExW(widen(dir_->pathof(temp_)).c_str(), widen(dir_->pathof(name_)).c_str(), 0) != 0) {
        // The file now has the output's name; with temp_ empty, discard() below drops the cleanup
        // note and deletes nothing. After a failed move temp_ is still set and discard() deletes
        // the file.
        temp_.clear();
    }
    discard();
}

}  // namespace drombix
