#include "platform/zoneinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace drombix {

namespace {

// A zone name of the database's form: parts of letters, digits, '_', '-'
// and '+', joined by '/'; nothing that leaves the database's folder.
bool zonename(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    std::size_t part = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            const std::string p = name.substr(part, i - part);
            if (p.empty() || p == "." || p == "..") return false;
            part = i + 1;
            continue;
        }
        const char c = name[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool selectzone(const std::string& name, std::string& why) {
    if (!zonename(name)) {
        why = "is no time zone name";
        return false;
    }
    const char* dir = std::getenv("TZDIR");
    const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = "is not in the system's time zone data";
        return false;
    }
    char magic[4] = {};
    const bool tzif = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "TZif", 4) == 0;
    std::fclose(f);
    if (!tzif) {
        why = "is not in the system's time zone data";
        return false;
    }
    // The C library reads the zone from TZ; nothing else of the program
    // uses local time.
    if (::setenv("TZ", name.c_str(), 1) != 0) {
        why = "cannot be selected";
        return false;
    }
    ::tzset();
    return true;
}

bool zoneoffset(std::int64_t wall, int& minutes) {
    const std::time_t w = static_cast<std::time_t>(wall);
    struct tm t {};
    if (::gmtime_r(&w, &t) == nullptr) return false;
    t.tm_isdst = -1;
    const std::time_t utc = std::mktime(&t);
    if (utc == static_cast<std::time_t>(-1)) {
        // -1 is also the second before 1970: tell it from a failure.
        struct tm back {};
        if (::localtime_r(&utc, &back) == nullptr) return false;
    }
    minutes = static_cast<int>((wall - static_cast<std::int64_t>(utc)) / 60);
    return true;
}

}  // namespace drombix
