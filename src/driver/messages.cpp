/*
 * Builds the texts of the run's failures and writes them out. Each function that returns a Failure
 * only builds it, leaving the throw or the report to its caller; it pairs the console text from
 * housemsg with the path and reason that reasonline later joins for the error stream. iofailure
 * turns an IoError into such a Failure, and report writes both forms. consoleerror and stderrline
 * serve the case where the console itself failed, so that only the error stream is left.
 */
#include "driver/messages.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace drombix {

Failure::Failure(const std::string& text, std::string p, std::string r)
    : std::runtime_error(text), path(std::move(p)), reason(std::move(r)) {}

std::string housemsg(const std::string& complaint, const std::string& advice) {
    std::string text = complaint + "\n\n";
    std::string::size_type start = 0;
    // One pass for each advice line: "a\nb" gives two indented lines with a line end between them
    // only. Empty advice still gives one line of seven blanks.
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

std::string reasonline(const std::string& path, const std::string& reason) {
    return "drombix: " + path + ": " + reason + "\n";
}

// The returned string is a copy, since a later strerror call may overwrite the buffer of this one.
std::string systemreason(int code) { return std::strerror(code); }

// The console text is the same for every cause; only the error stream line tells a missing file
// from, say, a directory.
Failure notfound(const std::string& path, const std::string& reason) {
    return Failure(housemsg("File " + path + " not found!",
                            "Please insure you are in the correct directory\nand that this file exists."),
                   path, reason);
}

Failure badword(const std::string& word) {
    return Failure(housemsg("Bad Input for -eb: " + word + " !", "Must be one of -e, -b, -eb, -be."), word,
                   "holds neither b nor e");
}

// Serves both the check made before any output is created and the SameFileError that run catches
// later.
Failure overwrite(const std::string& path) {
    return Failure(housemsg("Output File " + path + " would overwrite the input file!",
                            "Please rename the input file."),
                   path, "leads to the input file");
}

Failure changedwhileread(const std::string& path) {
    return Failure(housemsg("File " + path + " changed while it was read!",
                            "Please run DROMBIX again once nothing writes to it."),
                   path, "changed while it was read");
}

Failure unknownoption(const std::string& option) {
    return Failure(housemsg("Unknown option " + option + " !", "Type DROMBIX --help for the options."), option,
                   "unknown option");
}

Failure needsdirectory() {
    return Failure(housemsg("Option --output-dir needs a directory!", "Type DROMBIX --help for the options."),
                   "--output-dir", "needs a directory");
}

Failure nodirectory(const std::string& dir, const std::string& reason) {
    return Failure(housemsg("Output directory " + dir + " not found!",
                            "Please create it, or name an existing one with --output-dir."),
                   dir, reason);
}

// The stage picks the file to blame: the lists are taken from the cleaned text, so extracting
// names outfylnm, while cleaning and exporting name the cabinet file.
Failure nomemory(Stage stage, const std::string& infylnm, const std::string& outfylnm) {
    const std::string advice = "Please free some memory and try again.";
    // The same words on every system.
    const std::string reason = "Cannot allocate memory";
    if (stage == Stage::exporting) {
        return Failure(housemsg("Out of memory while exporting from " + infylnm + " !", advice), infylnm, reason);
    }
    if (stage == Stage::extracting) {
        return Failure(housemsg("Out of memory while extracting from " + outfylnm + " !", advice), outfylnm,
                       reason);
    }
    return Failure(housemsg("Out of memory while cleaning " + infylnm + " !", advice), infylnm, reason);
}

Failure unexpected(const std::string& what, const std::string& infylnm) {
    return Failure(housemsg("Unexpected failure (" + what + ") while processing " + infylnm + " !",
                            "Please report this to the DROMBIX authors."),
                   infylnm, what);
}

// The advice is fixed to zlib and --mbox, so a second library would need words of its own.
Failure nolibrary(const std::string& library, const std::string& reason) {
    return Failure(housemsg("Library " + library + " not found!",
                            "Please install zlib: --mbox needs it for the compressed mail."),
                   library, reason);
}

// The console's message stays as users know it; the system's own reason
// goes to the error stream.
Failure iofailure(const IoError& e) {
    // A syscode of 0 means the system gave no error code, so each step has fixed words to fall
    // back on.
    switch (e.step) {
        case IoStep::create:
            return Failure(
                housemsg("Unable to open output File " + e.path + " !", "Please check available disk space."),
                e.path, e.syscode != 0 ? systemreason(e.syscode) : "cannot be created");
        case IoStep::write:
            return Failure(
                housemsg("Unable to write output File " + e.path + " !", "Please check available disk space."),
                e.path, e.syscode != 0 ? systemreason(e.syscode) : "cannot be written");
        // Leaves the switch for the return below it, which holds the read message.
        case IoStep::read:
            break;
    }
    return Failure(housemsg("Unable to read File " + e.path + " !", "Please check the disk."), e.path,
                   e.syscode != 0 ? systemreason(e.syscode) : "cannot be read");
}

std::string notacabinetline(const std::string& path) {
    return reasonline(path,
                      "does not begin with AOLVM100, so it does not look like a cabinet file; cleaning it all the same");
}

// The message text has no final line end, so a terminal gets one here. Flushing out before err is
// written keeps the two in order where both streams lead to the same place.
void report(TextOut& out, TextOut& err, bool terminal, const Failure& f) {
    out << "ERROR: " << f.what();
    if (terminal) out << '\n';
    out.flush();
    err << reasonline(f.path, f.reason);
    err.flush();
}

// Standard output has no path, so these words stand in its place and the line reads "drombix:
// standard output: REASON".
IoError consoleerror(int code) { return IoError(IoStep::write, "standard output", code); }

std::string stderrline(const IoError& e) {
    return reasonline(e.path, e.syscode != 0 ? systemreason(e.syscode) : "cannot be written");
}

}  // namespace drombix
