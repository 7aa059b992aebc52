/*
 * Builds an output folder under a temporary name and renames it into place, with names looked up
 * relative to the parent folder's descriptor. create() makes the temporary folder and notes it for
 * cleanup, movein() gives it the output's name, and discard() removes it. They share temp_, which
 * is empty when there is nothing to move or remove. Before an earlier folder is replaced, its tree
 * is searched for the input file, which would otherwise be removed with it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/cleanup.h"
#include "platform/outputfile.h"
#include "platform/outputfolder.h"

namespace drombix {

std::string tempname(const std::string& path, long pid, unsigned attempt);

namespace {

// What an output folder may replace: a folder, or a link (the link goes,
// what it leads to stays).
bool replaceable(mode_t mode) { return S_ISDIR(mode) || S_ISLNK(mode); }

// Whether the folder `name` in `at` holds the file `id` below it.
bool holdsat(int at, const char* name, const FileId& id, int depth) {
    if (depth > 128) return false;
    // O_NOFOLLOW makes the open fail on a link, so a link given as the output's name counts as
    // holding nothing.
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // From here the stream owns fd: closedir() closes it, and fd stays usable for fstatat() and
    // openat() until then.
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        (void)::close(fd);
        return false;
    }
    bool found = false;
    while (!found) {
        const struct dirent* e = ::readdir(d);
        if (e == nullptr) break;
        const char* n = e->d_name;
        // Skips "." and "..", which would lead the search back into this folder or out of it; a
        // name such as ".x" is still looked at.
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        struct stat st {};
        if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            found = holdsat(fd, n, id, depth + 1);
        } else {
            // Device and inode together identify a file, so a hard link to the input under another
            // name is found too.
            found = static_cast<std::uint64_t>(st.st_dev) == id.dev && static_cast<std::uint64_t>(st.st_ino) == id.ino;
        }
    }
    (void)::closedir(d);
    return found;
}

}  // namespace

bool OutputFolder::create(const OutputDir& dir, const std::string& name, const std::string& shown) {
    discard();
    dir_ = &dir;
    name_ = name;
    path_ = shown;
    struct stat st {};
    if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !replaceable(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    int code = EEXIST;
    // code starts as EEXIST to enter the loop, and only that code leads to another try; 0 or a
    // different error ends it.
    for (unsigned attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
        temp_ = tempname(name, static_cast<long>(::getpid()), attempt);
        code = inside_.make(dir, temp_);
    }
    if (code != 0) {
        // Any error but EEXIST may have come after the folder was made, so it is removed. With
        // EEXIST the name belongs to something not made here and is left alone.
        if (code != EEXIST) (void)::unlinkat(dir.fd(), temp_.c_str(), AT_REMOVEDIR);
        inside_.close();
        // Cleared so that a later discard() does not remove a tree under this name.
        temp_.clear();
        errno = code;
        return false;
    }
    token_ = notetemp(dir.fd(), temp_, true);
    return true;
}

bool folderholds(const OutputDir& dir, const std::string& name, const FileId& input) {
    // An id that is not valid matches nothing, and the tree is not walked.
    return input.valid && holdsat(dir.fd(), name.c_str(), input, 0);
}

bool OutputFolder::holds(const FileId& input) const { return dir_ != nullptr && folderholds(*dir_, name_, input); }

bool OutputFolder::movein(const FileId& input) {
    if (temp_.empty()) return true;
    inside_.close();
    const int at = dir_->fd();
    struct stat st {};
    if (::fstatat(at, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Nothing of that name: a folder made there meanwhile is not replaced.
        if (::renameat(at, temp_.c_str(), at, name_.c_str()) != 0) {
            // discard() makes system calls that can change errno, so the code is saved before it
            // and put back after it.
            const int code = errno;
            discard();
            errno = code;
            return false;
        }
        forgettemp(token_);
        token_ = -1;
        temp_.clear();
        return true;
    }
    if (!replaceable(st.st_mode)) {
        discard();
        errno = ENOTDIR;
        return false;
    }
    if (holds(input)) {
        discard();
        throw SameFileError(path_);
    }
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    // Both names change places in one step, so the output's name exists throughout. When the
    // exchange fails, for example on a file system without it, the code below moves the folders
    // one after the other.
    if (::renameat2(at, temp_.c_str(), at, name_.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat back {};
        // The name may have been given to something else since the check above. If a plain file
        // came back in the exchange, it is swapped into place again and the new folder is dropped.
        if (::fstatat(at, temp_.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0 && !replaceable(back.st_mode)) {
            (void)::renameat2(at, temp_.c_str(), at, name_.c_str(), RENAME_EXCHANGE);
            discard();
            errno = ENOTDIR;
            return false;
        }
        // The earlier folder is now under the temporary name, noted for removal.
        removetree(at, temp_.c_str());
        forgettemp(token_);
        token_ = -1;
        temp_.clear();
        return true;
    }
#endif
    // Moved aside under a name of the program's own, then removed.
    std::string aside;
    int code = EEXIST;
    for (unsigned attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
        // create() uses the numbers 0 to 99 and this loop 100 to 199, so the two kinds of name do
        // not share an attempt number.
        aside = tempname(name_, static_cast<long>(::getpid()), attempt + 100);
        struct stat taken {};
        code = ::fstatat(at, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST : 0;
    }
    if (code != 0 || ::renameat(at, name_.c_str(), at, aside.c_str()) != 0) {
        code = code != 0 ? code : errno;
        discard();
        errno = code;
        return false;
    }
    // The output's name is free at this point. If the new folder cannot take it, the earlier one
    // is moved back before the temporary folder is discarded.
    if (::renameat(at, temp_.c_str(), at, name_.c_str()) != 0) {
        code = errno;
        (void)::renameat(at, aside.c_str(), at, name_.c_str());
        discard();
        errno = code;
        return false;
    }
    forgettemp(token_);
    token_ = -1;
    temp_.clear();
    // The new folder is in place, so its note is gone; the earlier one is noted while it is being
    // removed, for the case that a signal interrupts the removal.
    const int asidetoken = notetemp(at, aside, true);
    removetree(at, aside.c_str());
    forgettemp(asidetoken);
    return true;
}

void OutputFolder::discard() noexcept {
    inside_.close();
    if (!temp_.empty()) removetree(dir_->fd(), temp_.c_str());
    forgettemp(token_);
    token_ = -1;
    temp_.clear();
}

}  // namespace drombix
