/*
 * Builds an output folder on Windows under a temporary name and moves it into place, with full
 * paths where the POSIX code uses a folder descriptor. create() first asks inthewayof() whether
 * the name can be taken, and movein() asks again, since that may have changed meanwhile. An
 * earlier folder is moved aside, the new one takes the name, and the earlier one is removed last.
 * temp_ and token_ tell discard() what is still to be cleaned up.
 */
#include "platform/winapi.h"

#include <cerrno>

#include "platform/cleanup.h"
#include "platform/outputfile.h"
#include "platform/outputfolder.h"

namespace drombix {

std::string tempname(const std::string& path, long pid, unsigned attempt);

namespace {

// Searches depth first and stops at the first match. Folders and files that cannot be opened are
// passed over, so false means that no match was seen.
bool holdsin(const std::wstring& path, const FileId& id, int depth) {
    if (depth > 128) return false;
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        const std::wstring n = fd.cFileName;
        // In this do-while loop, continue goes to the condition at the bottom, which fetches the
        // next entry.
        if (n == L"." || n == L"..") continue;
        const std::wstring p = path + L"\\" + n;
        // Tested before the folder flag, because a junction or a link to a folder carries both
        // flags and would otherwise be walked into.
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // The condition below tests found before it asks for another entry, so a match deeper
            // down ends the search at each level.
            found = holdsin(p, id, depth + 1);
            continue;
        }
        // An access of 0 is enough to query the file's identity, and it works on a file that
        // others hold open without sharing.
        const HANDLE f = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(f, &info) != 0) {
            // The 64-bit file index comes in two halves: high 1 and low 2 give 4294967298. The
            // cast comes before the shift, since shifting a 32-bit value by 32 is undefined.
            const std::uint64_t ino = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
            found = info.dwVolumeSerialNumber == id.dev && ino == id.ino;
        }
        (void)CloseHandle(f);
    } while (!found && FindNextFileW(h, &fd) != 0);
    (void)FindClose(h);
    return found;
}

// Why the output folder cannot take the place of what has its name now (0
// when it can): a folder or a link goes, another file stays, and so does a
// link that would be renamed or removed only as what it leads to.
int inthewayof(EntryKind kind) {
    // The default covers a name that is free as well as a folder or link that can be moved.
    // create() and movein() both go by this, so they refuse the same things.
    switch (kind) {
        case EntryKind::file:
            return ENOTDIR;
        case EntryKind::opaquelink:
            return EPERM;
        default:
            return 0;
    }
}

// Unlike a file's errors, a move that fails for an unlisted reason is reported as EACCES; on
// Windows, a folder with files open inside it commonly cannot be renamed.
int errnoofmove(DWORD e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
            return ENOSPC;
        default:
            return EACCES;
    }
}

}  // namespace

bool OutputFolder::create(const OutputDir& dir, const std::string& name, const std::string& shown) {
    discard();
    dir_ = &dir;
    name_ = name;
    path_ = shown;
    if (const int code = inthewayof(entrykind(widepath(dir.pathof(name))))) {
        errno = code;
        return false;
    }
    int code = EEXIST;
    for (unsigned attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
        temp_ = tempname(name, static_cast<long>(GetCurrentProcessId()), attempt);
        code = inside_.make(dir, temp_);
    }
    if (code != 0) {
        inside_.close();
        // No note has been made yet, so clearing temp_ is all that keeps discard() from removing a
        // tree under this name.
        temp_.clear();
        errno = code;
        return false;
    }
    token_ = notetemp(-1, dir.pathof(temp_), true);
    return true;
}

bool folderholds(const OutputDir& dir, const std::string& name, const FileId& input) {
    const std::wstring path = widepath(dir.pathof(name));
    // The kind is checked first, so a link at the name is not searched: replacing it leaves what
    // it leads to.
    return input.valid && entrykind(path) == EntryKind::folder && holdsin(path, input, 0);
}

bool OutputFolder::holds(const FileId& input) const { return dir_ != nullptr && folderholds(*dir_, name_, input); }

bool OutputFolder::movein(const FileId& input) {
    if (temp_.empty()) return true;
    inside_.close();
    const std::wstring path = widepath(dir_->pathof(name_));
    const std::wstring temp = widepath(dir_->pathof(temp_));
    const EntryKind kind = entrykind(path);
    if (kind == EntryKind::none) {
        // Without MOVEFILE_REPLACE_EXISTING the move fails if something has taken the name since
        // the check.
        if (MoveFileExW(temp.c_str(), path.c_str(), 0) == 0) {
            // Read before discard(), whose own calls can overwrite the last error.
            const int code = errnoofmove(GetLastError());
            discard();
            errno = code;
            return false;
        }
        forgettemp(token_);
        token_ = -1;
        temp_.clear();
        return true;
    }
    if (const int code = inthewayof(kind)) {
        discard();
        errno = code;
        return false;
    }
    // Checked while nothing has been moved, so the exception leaves the earlier folder in its
    // place.
    if (holds(input)) {
        discard();
        throw SameFileError(path_);
    }
    std::string aside;
    bool moved = false;
    for (unsigned attempt = 0; attempt < 100 && !moved; ++attempt) {
        // Numbers from 100 up keep these names apart from those create() tries, which use 0 to 99.
        aside = tempname(name_, static_cast<long>(GetCurrentProcessId()), attempt + 100);
        moved = MoveFileExW(path.c_str(), widepath(dir_->pathof(aside)).c_str(), 0) != 0;
        // Another name helps only when this one is taken; any other failure ends the loop and is
        // reported below.
        if (!moved && GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!moved) {
        const int code = errnoofmove(GetLastError());
        discard();
        errno = code;
        return false;
    }
    // The earlier folder is aside and the name is free. If this move fails, the earlier folder is
    // moved back before the new one is discarded.
    if (MoveFileExW(temp.c_str(), path.c_str(), 0) == 0) {
        const int code = errnoofmove(GetLastError());
        (void)MoveFileExW(widepath(dir_->pathof(aside)).c_str(), path.c_str(), 0);
        discard();
        errno = code;
        return false;
    }
    // The temporary name no longer exists, so its note is dropped before the slower removal of the
    // earlier folder.
    forgettemp(token_);
    token_ = -1;
    temp_.clear();
    removetree(-1, dir_->pathof(aside).c_str());
    return true;
}

// Can be called repeatedly: after the first call temp_ is empty and token_ is -1, and dir_ is not
// touched.
void OutputFolder::discard() noexcept {
    inside_.close();
    if (!temp_.empty()) removetree(-1, dir_->pathof(temp_).c_str());
    forgettemp(token_);
    token_ = -1;
    temp_.clear();
}

}  // namespace drombix
