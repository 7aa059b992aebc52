#include "platform/outputfile.h"

#include <exception>

#include "platform/cleanup.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace drombix {

// A name no other run picks: the process number and 48 bits that differ
// from call to call and from run to run.
std::string tempname(const std::string& path, long pid, unsigned attempt) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 7;
    x += (counter.fetch_add(1) + attempt) * 0x9E3779B97F4A7C15ULL;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    char tail[64];
    (void)std::snprintf(tail, sizeof tail, ".drombix-tmp-%ld-%012llx", pid,
                        static_cast<unsigned long long>(x & 0xFFFFFFFFFFFFULL));
    return path + tail;
}

// Removes the file `name` in the folder `dir`. Per system.
void removefile(const OutputDir& dir, const std::string& name) noexcept;

void splitpath(const std::string& path, std::string& folder, std::string& name) {
#ifdef _WIN32
    auto sep = path.find_last_of("\\/");
    if (sep == std::string::npos && path.size() >= 2 && path[1] == ':') sep = 1;
#else
    const auto sep = path.find_last_of('/');
#endif
    folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
    name = sep == std::string::npos ? path : path.substr(sep + 1);
}

bool OutputFile::create(const std::string& path) {
    std::string folder;
    std::string name;
    splitpath(path, folder, name);
    discard();
    const int code = own_.open(folder, false);
    if (code != 0) {
        errno = code;
        return false;
    }
    return create(own_, name, path);
}

int OutputFile::takereadfd() {
    const int fd = readfd_;
    readfd_ = -1;
    return fd;
}

bool OutputFile::movein(const FileId& input) {
    if (!closed_ || temp_.empty()) return true;
    if (leadsto(*dir_, name_, input)) {
        discard();
        throw SameFileError(path_);
    }
    bool swapped = false;
    std::int64_t size = 0;
    if (!moveover(swapped, size)) return false;
    forgettemp(token_);
    token_ = -1;
    if (swapped) removereplaced(temp_, size);
    temp_.clear();
    closed_ = false;
    return true;
}

OutputFile::~OutputFile() {
    discard();
    joinremoval();
}

void OutputFile::joinremoval() noexcept {
    if (removal_ != nullptr) removal_->join();
    removal_.reset();
    forgettemp(replacedtoken_);
    replacedtoken_ = -1;
    replaced_.clear();
}

void OutputFile::removereplaced(const std::string& name, std::int64_t size) {
    joinremoval();
    // A small file is freed at once: starting a thread costs more than
    // its removal.
    if (size < kRemoveHere) {
        removefile(*dir_, name);
        return;
    }
    replaced_ = name;
    // Until it is gone, a signal removes it as it would the temporary file.
    replacedtoken_ = notetemp(dir_->fd(), dir_->fd() >= 0 ? replaced_ : dir_->pathof(replaced_));
    try {
        auto w = std::make_unique<Worker>();
        const std::string* p = &replaced_;
        const OutputDir* dir = dir_;
        w->start([p, dir] { removefile(*dir, *p); });
        removal_ = std::move(w);
    } catch (const std::exception&) {
        removefile(*dir_, replaced_);
        joinremoval();
    }
}

}  // namespace drombix
