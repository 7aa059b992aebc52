#include "platform/dospath.h"

namespace drombix {

namespace {
constexpr std::string::size_type kDriveMax = 2;
constexpr std::string::size_type kNameMax = 8;
constexpr std::string::size_type kExtMax = 4;

bool issep(char c) { return c == '\\' || c == '/'; }
}  // namespace

PathParts fnsplit(const std::string& path) {
    PathParts parts;
    std::string::size_type i = path.find_first_not_of(' ');
    if (i == std::string::npos) return parts;
    std::string rest = path.substr(i);

    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = rest.substr(0, kDriveMax);
        rest.erase(0, 2);
    }
    // The directory is held whole, however long: cutting it would send the
    // output files to another directory.
    const auto sep = rest.find_last_of("\\/");
    if (sep != std::string::npos) {
        parts.dir = rest.substr(0, sep + 1);
        rest.erase(0, sep + 1);
    }
    const auto dot = rest.rfind('.');
    std::string name = dot == std::string::npos ? rest : rest.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot);
    parts.file = name.substr(0, kNameMax);
    parts.ext = ext.substr(0, kExtMax);
    return parts;
}

std::string fnmerge(const std::string& drive, const std::string& dir,
                    const std::string& name, const std::string& ext) {
    std::string path;
    if (!drive.empty()) {
        path += drive[0];
        path += ':';
    }
    if (!dir.empty()) {
        path += dir;
        if (!issep(dir.back())) path += '\\';
    }
    path += name;
    path += ext;
    return path;
}

}  // namespace drombix
