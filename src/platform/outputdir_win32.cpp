#include "platform/winapi.h"

#include <cerrno>
#include <vector>

#include "platform/outputdir.h"

namespace drombix {

std::wstring widepath(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::vector<wchar_t> w(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0) (void)MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return std::wstring(w.begin(), w.end());
}

OutputDir::~OutputDir() { close(); }

void OutputDir::close() noexcept {
    if (handle_ != nullptr) (void)CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    open_ = false;
}

// Names are joined to the folder's path here; holding the folder open
// without sharing its deletion keeps it from being renamed or removed.
int OutputDir::open(const std::string& path, bool hold) {
    close();
    path_ = path;
    const std::string self = path + ".";
    const DWORD attrs = GetFileAttributesW(widepath(self).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return ENOENT;
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    if (hold) {
        const HANDLE h = CreateFileW(widepath(self).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) handle_ = h;
    }
    open_ = true;
    return 0;
}

int OutputDir::make(const OutputDir& parent, const std::string& name) {
    close();
    path_ = parent.pathof(name) + "\\";
    if (CreateDirectoryW(widepath(parent.pathof(name)).c_str(), nullptr) == 0) {
        const DWORD e = GetLastError();
        return e == ERROR_ALREADY_EXISTS ? EEXIST : e == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    }
    open_ = true;
    return 0;
}

EntryKind entrykind(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return EntryKind::none;
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::folder : EntryKind::file;
    }
    // Opened as itself, a link shows its own attributes; a handle that
    // reached only what it leads to shows no reparse point.
    const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return EntryKind::opaquelink;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool itself = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) != 0 &&
                        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    (void)CloseHandle(h);
    return itself ? EntryKind::link : EntryKind::opaquelink;
}

namespace {
void removewide(const std::wstring& path, int depth) noexcept {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return;
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link goes as itself, never through it; one the system reaches
        // only through what it leads to stays.
        if (entrykind(path) != EntryKind::link) return;
        if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            (void)RemoveDirectoryW(path.c_str());
        } else {
            (void)DeleteFileW(path.c_str());
        }
        return;
    }
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        (void)SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        (void)DeleteFileW(path.c_str());
        return;
    }
    if (RemoveDirectoryW(path.c_str()) != 0 || depth >= 128) return;
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring n = fd.cFileName;
            if (n == L"." || n == L"..") continue;
            removewide(path + L"\\" + n, depth + 1);
        } while (FindNextFileW(h, &fd) != 0);
        (void)FindClose(h);
    }
    (void)RemoveDirectoryW(path.c_str());
}
}  // namespace

void removetree(int, const char* name) noexcept {
    try {
        removewide(widepath(name), 0);
    } catch (...) {
    }
}

}  // namespace drombix
