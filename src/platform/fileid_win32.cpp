// Windows has no inode numbers in stat(); the volume serial number and the
// file index of an open handle are what identify a file there, through hard
// links and letter-case variants alike.
#include "platform/fileid.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace drombix {

namespace {

struct FileKey {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
};

// Opens `path` without asking for any access, so that neither a file another
// program holds open nor a read-only file is an obstacle, and reads its key.
bool filekey(const std::string& path, FileKey& key) {
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    key.volume = info.dwVolumeSerialNumber;
    key.high = info.nFileIndexHigh;
    key.low = info.nFileIndexLow;
    return true;
}

}  // namespace

bool samefile(const std::string& a, const std::string& b) {
    FileKey ka;
    FileKey kb;
    if (!filekey(a, ka) || !filekey(b, kb)) return false;
    return ka.volume == kb.volume && ka.high == kb.high && ka.low == kb.low;
}

}  // namespace drombix
