// A folder of a fuzz target's own for one input: made in
// $DROMBIX_FUZZ_SCRATCH, else /dev/shm (or the temp folder where there is
// none), when the input comes, and removed with all it holds when the input
// is done, so that nothing is left behind however many inputs and processes
// (libFuzzer's fork mode) there are. A process killed in the middle of an
// input (fork mode ends its workers so) leaves its folder, named with its
// process number; the next one to start removes it.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzing {

inline void removeall(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    for (const std::string& n : names) {
        const std::string p = dir + "/" + n;
        struct stat st {};
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            removeall(p);
            if (rmdir(p.c_str()) != 0) std::abort();
        } else if (unlink(p.c_str()) != 0) {
            std::abort();
        }
    }
}

class Scratch {
public:
    explicit Scratch(const std::string& tag) {
        const std::string base = basefolder();
        static const bool swept = sweep(base);
        (void)swept;
        std::string tmpl = base + "/drombix-fuzz-" + tag + "-" + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~Scratch() {
        removeall(path_);
        (void)rmdir(path_.c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    static std::string basefolder() {
        const char* own = std::getenv("DROMBIX_FUZZ_SCRATCH");
        if (own != nullptr && *own != '\0') {
            (void)mkdir(own, 0700);
            return own;
        }
        struct stat st {};
        if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) return "/dev/shm";
        const char* t = std::getenv("TMPDIR");
        return t != nullptr && *t != '\0' ? t : "/tmp";
    }
    // Removes the folders of processes that are gone: drombix-fuzz-TAG-PID-X.
    static bool sweep(const std::string& base) {
        std::vector<std::string> stale;
        if (DIR* d = opendir(base.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.rfind("drombix-fuzz-", 0) != 0) continue;
                const auto end = n.rfind('-');
                const auto begin = end == std::string::npos ? end : n.rfind('-', end - 1);
                if (begin == std::string::npos || begin + 1 >= end) continue;
                const std::string digits = n.substr(begin + 1, end - begin - 1);
                if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
                const long pid = std::strtol(digits.c_str(), nullptr, 10);
                if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(base + "/" + n);
            }
            closedir(d);
        }
        for (const std::string& p : stale) {
            removeall(p);
            (void)rmdir(p.c_str());
        }
        return true;
    }
    std::string path_;
};

// Runs in `dir` as the current folder, and goes back to the one before,
// where libFuzzer finds its corpus by relative paths.
class InFolder {
public:
    explicit InFolder(const std::string& dir) : back_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (back_ < 0 || chdir(dir.c_str()) != 0) std::abort();
    }
    ~InFolder() {
        if (fchdir(back_) != 0) std::abort();
        close(back_);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    int back_;
};

}  // namespace fuzzing
