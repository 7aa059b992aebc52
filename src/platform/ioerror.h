// The one failure the platform layer reports: an input or output step on a
// file that did not succeed. It carries what was tried, on which path, and
// the system's error code; the driver turns it into the user's message.
#pragma once

#include <stdexcept>
#include <string>

namespace drombix {

/// What was tried.
enum class IoStep {
    create,  ///< creating or emptying an output file
    write,   ///< writing to or closing an output file
    read,    ///< opening a file for reading, or reading it
};

struct IoError : std::runtime_error {
    IoError(IoStep s, std::string p, int code);

    IoStep step;
    std::string path;
    int syscode;  ///< errno (or the system's own code); 0 when none was given
};

}  // namespace drombix
