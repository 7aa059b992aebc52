// The house form of every error message, written once.
#include "drombix.h"

namespace drombix {

std::string housemsg(const std::string& complaint, const std::string& advice) {
    std::string text = complaint + "\n\n";
    std::string::size_type start = 0;
    for (;;) {
        const auto end = advice.find('\n', start);
        text += "       ";
        text += advice.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        text += '\n';
        start = end + 1;
    }
    return text;
}

Failure openfailure(const std::string& path) {
    return Failure(housemsg("Unable to open output File " + path + " !", "Please check available disk space."));
}

Failure writefailure(const std::string& path) {
    return Failure(housemsg("Unable to write output File " + path + " !", "Please check available disk space."));
}

Failure readfailure(const std::string& path) {
    return Failure(housemsg("Unable to read File " + path + " !", "Please check the disk."));
}

}  // namespace drombix
