/*
 * Wraps the C runtime's descriptor calls with 64-bit sizes and offsets, keeping no state besides
 * the caller's descriptor.
 */
#include "platform/rawfile.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>

namespace drombix {

int rawopen(const std::string& path) {
    int fd = -1;
    // Text mode would fold CR LF and shift the byte offsets.
    if (_sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) return -1;
    return fd;
}
bool nocabinet(int fd) {
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}
std::int64_t regularsize(int fd) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFREG) == 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}
long long rawread(int fd, unsigned char* p, std::size_t n) {
    // _read takes at most INT_MAX bytes; uncapped, 4 GiB would narrow to 0 and look like the end.
    const unsigned k = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
    return _read(fd, p, k);
}
bool rawseek(int fd, std::int64_t off) { return _lseeki64(fd, off, SEEK_SET) >= 0; }
void rawclose(int fd) { (void)_close(fd); }

}  // namespace drombix
