#include "driver/messages.h"

#include <cstring>
#include <ostream>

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

Failure notfound(const std::string& path) {
    return Failure(housemsg("File " + path + " not found!",
                            "Please insure you are in the correct directory\nand that this file exists."));
}

Failure badword(const std::string& word) {
    return Failure(housemsg("Bad Input for -eb: " + word + " !", "Must be one of -e, -b, -eb, -be."));
}

Failure overwrite(const std::string& path) {
    return Failure(housemsg("Output File " + path + " would overwrite the input file!",
                            "Please rename the input file."));
}

Failure changedwhileread(const std::string& path) {
    return Failure(housemsg("File " + path + " changed while it was read!",
                            "Please run DROMBIX again once nothing writes to it."));
}

Failure unknownoption(const std::string& option) {
    return Failure(housemsg("Unknown option " + option + " !", "Type DROMBIX --help for the options."));
}

std::string nomemorytext(Stage stage, const std::string& infylnm, const std::string& outfylnm) {
    if (stage == Stage::exporting) {
        return housemsg("Out of memory while exporting from " + infylnm + " !",
                        "Please free some memory and try again.");
    }
    if (stage == Stage::extracting) {
        return housemsg("Out of memory while extracting from " + outfylnm + " !",
                        "Please free some memory and try again.");
    }
    return housemsg("Out of memory while cleaning " + infylnm + " !", "Please free some memory and try again.");
}

std::string unexpectedtext(const std::string& what, const std::string& infylnm) {
    return housemsg("Unexpected failure (" + what + ") while processing " + infylnm + " !",
                    "Please report this to the DROMBIX authors.");
}

// The system's error code is not shown: the messages stay as users know them.
std::string iotext(const IoError& e) {
    switch (e.step) {
        case IoStep::create:
            return housemsg("Unable to open output File " + e.path + " !", "Please check available disk space.");
        case IoStep::write:
            return housemsg("Unable to write output File " + e.path + " !", "Please check available disk space.");
        case IoStep::read:
            break;
    }
    return housemsg("Unable to read File " + e.path + " !", "Please check the disk.");
}

IoError consoleerror(int code) { return IoError(IoStep::write, "standard output", code); }

std::string stderrline(const IoError& e) {
    return "drombix: " + e.path + ": " + (e.syscode != 0 ? std::strerror(e.syscode) : "failed") + "\n";
}

void report(std::ostream& con, const std::string& text) { con << "ERROR: " << text; }

}  // namespace drombix
