/*
 * Builds the texts of the program's failures and prints them. Most functions here return a Failure
 * that pairs a console message, laid out by housemsg(), with the path and short reason for the
 * error stream; throwing it is left to the caller, as takelongoptions() does. iofailure()
 * translates an IoError into the same form, choosing words by step and system code. report()
 * finally writes both halves, while notacabinetline(), compressedline() and stderrline() produce
 * bare error stream lines through reasonline().
 */
#include "driver/messages.h"

#include <cerrno>

#include "platform/pathinfo.h"
#include <cstring>
#include <utility>

namespace drombix {

Failure::Failure(const std::string& text, std::string p, std::string r)
    : std::runtime_error(text), path(std::move(p)), reason(std::move(r)) {}

// Puts a blank line after the complaint and indents each advice line by seven spaces, the width of
// the "ERROR: " that report() prints first. Advice "a\nb" gives two indented lines, with no line
// feed after the last.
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

std::string quotedname(const std::string& name) {
    bool plain = true;
    // The cast matters where char is signed: bytes from 0x80 up would turn negative and count as
    // control bytes. As it is, UTF-8 names pass unchanged. A backslash or quote alone does not
    // cause quoting either.
    for (const char c : name) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != '\x7f';
    if (plain) return name;
    static const char kHex[] = "0123456789abcdef";
    std::string q = "\"";
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '\n': q += "\\n"; break;
            case '\r': q += "\\r"; break;
            case '\t': q += "\\t"; break;
            case '\\': q += "\\\\"; break;
            case '"': q += "\\\""; break;
            default:
                // Other control bytes become two hex digits, high half first: 0x1b gives 1 and 11,
                // written as \x1b. Thus no raw line feed or escape byte of a quoted name reaches
                // the output.
                if (b < 0x20 || b == 0x7f) {
                    q += "\\x";
                    q += kHex[b >> 4];
                    q += kHex[b & 15];
                } else {
                    q += c;
                }
                break;
        }
    }
    return q + "\"";
}

std::string reasonline(const std::string& path, const std::string& reason) {
    return "drombix: " + quotedname(path) + ": " + reason + "\n";
}

// Copies the text into a string at once, since a later strerror() call may overwrite the buffer it
// returns.
std::string systemreason(int code) { return std::strerror(code); }

Failure notfound(const std::string& path, const std::string& reason) {
    return Failure(housemsg("File " + path + " not found!",
                            "Please insure you are in the correct directory\nand that this file exists."),
                   path, reason);
}

Failure badword(const std::string& word) {
    return Failure(housemsg("Bad Input for -eb: " + word + " !", "Must be one of -e, -b, -eb, -be."), word,
                   "holds neither b nor e");
}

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

Failure unknownoption(const std::string& option, const std::string& close) {
    const std::string advice = close.empty() ? "Type DROMBIX --help for the options."
                                             : "Type DROMBIX --help for the options; did you mean " + close + "?";
    return Failure(housemsg("Unknown option " + option + " !", advice), option, "unknown option");
}

// Opens with the same complaint as badword(); the advice names the two-dash option in `option`,
// the form onedashoption() returns.
Failure onedash(const std::string& word, const std::string& option) {
    return Failure(housemsg("Bad Input for -eb: " + word + " !", "Long options take two dashes: did you mean " +
                                                                     option + "?"),
                   word, "is a long option with one dash");
}

Failure secondfile(const std::string& word) {
    return Failure(housemsg("Bad Input for -eb: " + word + " !",
                            "It names a file: DROMBIX cleans one cabinet file per run."),
                   word, "is a file, not an option word");
}

Failure optionfirst(const std::string& first, const std::string& reason, const std::string& advice) {
    Failure f = notfound(first, reason);
    // The console message stays that of notfound(); this advice is printed by report() as an extra
    // line on the error stream.
    f.advice = advice;
    return f;
}

Failure deletedalone() {
    return Failure(housemsg("Option --deleted needs a mail export!", "Add --mbox, --folders, --eml or --html."),
                   "--deleted", "needs a mail export");
}

Failure needsdirectory() {
    return Failure(housemsg("Option --output-dir needs a directory!", "Type DROMBIX --help for the options."),
                   "--output-dir", "needs a directory");
}

Failure needszone() {
    return Failure(housemsg("Option --timezone needs a zone!", "Type DROMBIX --help for the options."),
                   "--timezone", "needs a zone");
}

Failure badzone(const std::string& zone, const std::string& reason) {
    return Failure(housemsg("Time zone " + zone + " not known!",
                            "Please give an offset such as -0500 or a zone name such as America/New_York."),
                   zone, reason);
}

Failure nodirectory(const std::string& dir, int code) {
    // ENOTDIR means that something on the path exists but is no directory, so advice to create it
    // would not help. In both cases the reason carries the system's own words.
    if (code == ENOTDIR) {
        return Failure(housemsg("Output directory " + dir + " is not a directory!",
                                "Please name an existing directory with --output-dir."),
                       dir, systemreason(code));
    }
    return Failure(housemsg("Output directory " + dir + " not found!",
                            "Please create it, or name an existing one with --output-dir."),
                   dir, systemreason(code));
}

Failure nomemory(Stage stage, const std::string& infylnm, const std::string& outfylnm) {
    const std::string advice = "Please free some memory and try again.";
    // The same words on every system.
    const std::string reason = "Cannot allocate memory";
    if (stage == Stage::exporting) {
        return Failure(housemsg("Out of memory while exporting from " + infylnm + " !", advice), infylnm, reason);
    }
    // Extracting is the stage whose message names the output file in place of the cabinet file;
    // the exporting message above and the cleaning one below name the input.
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

namespace {

bool endswith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The folder an output path lies in, to the byte; "." for the current one.
std::string folderpart(const std::string& path) {
    // Keeps the separator, so "/x" gives "/" and not an empty path; "out/x" gives "out/". Without
    // a separator, a drive prefix as in "C:x" gives "C:", the current folder of that drive.
    const auto sep = path.find_last_of("\\/");
    if (sep != std::string::npos) return path.substr(0, sep + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return ".";
}

// The advice for an output that failed with the system's error `code`.
std::string outputadvice(int code, bool gone) {
    // Comes before the codes because `gone` is set only with ENOENT, which would otherwise fall to
    // the disk space advice.
    if (gone) return "The output folder was removed while DROMBIX ran: please run it again.";
    switch (code) {
        case EMFILE:
        case ENFILE:
            return "Too many files are open: please close some, or raise the limit (ulimit -n).";
        case ENOTDIR:
            return "A part of the output folder's path is not a directory.";
        case EISDIR:
            return "A directory has the output file's name: please rename or remove it.";
        case EEXIST:
            return "Something other than a file (a FIFO, a socket, a device) has the output's name: please rename or remove it.";
        case EACCES:
        case EPERM:
            return "Please check the permissions of the output folder and file.";
        case EROFS:
            return "The output folder is on a read-only file system.";
        case EFBIG:
            return "The file grew past the largest size allowed (file system or ulimit -f).";
        default:
            return "Please check available disk space.";
    }
}

}  // namespace

Failure nolibrary(const std::string& library, const std::string& reason, const std::string& option) {
    // The reason arrives as text, without an error code, so the two open-file limits, of the
    // process and of the system, are recognised by the system's words at its end. Otherwise the
    // advice would be to install a library that may be there.
    if (endswith(reason, systemreason(EMFILE)) || endswith(reason, systemreason(ENFILE))) {
        return Failure(housemsg("Library " + library + " cannot be loaded: too many open files!",
                                "Please close some files, or raise the limit (ulimit -n)."),
                       library, reason);
    }
    return Failure(housemsg("Library " + library + " not found!",
                            "Please install zlib: " + option + " needs it for the compressed mail."),
                   library, reason);
}

// The console's message of the house form stays as users know it; the
// system's own reason goes to the error stream.
Failure iofailure(const IoError& e, bool own) {
    // Steps other than read concern an output file; a read failure skips the folder test and goes
    // to the message at the end.
    if (e.step != IoStep::read) {
        // A folder that is gone explains a missing file better than the
        // system's words for it.
        const bool gone = e.syscode == ENOENT && directorystatus(folderpart(e.path)) != 0;
        // The order of the tests decides: a removed folder and EEXIST get their own words before
        // the general system text would take them. A code of 0 means there is no system text, so
        // the step supplies the reason.
        const std::string reason = gone               ? std::string("the output folder was removed")
                                   : e.syscode == EEXIST ? std::string("is neither a file nor a link, so it is not replaced")
                                   : e.syscode != 0   ? systemreason(e.syscode)
                                   : e.step == IoStep::create ? "cannot be created"
                                                               : "cannot be written";
        // Advice that fits the error code is given only when `own` is set; otherwise the general
        // disk space line stands, whatever the code.
        const std::string advice = own ? outputadvice(e.syscode, gone) : "Please check available disk space.";
        const std::string verb = e.step == IoStep::create ? "open" : "write";
        return Failure(housemsg("Unable to " + verb + " output File " + e.path + " !", advice), e.path, reason);
    }
    return Failure(housemsg("Unable to read File " + e.path + " !", "Please check the disk."), e.path,
                   e.syscode != 0 ? systemreason(e.syscode) : "cannot be read");
}

std::string notacabinetline(const std::string& path) {
    return reasonline(path,
                      "does not begin with AOLVM100, so it does not look like a cabinet file; cleaning it all the same");
}

std::string compressedline(const std::string& path, int bodies) {
    StringOut n;
    n << bodies;
    return reasonline(path, "holds " + n.str() + (bodies == 1 ? " compressed mail body" : " compressed mail bodies") +
                                ", cleaned as stored; --inflate cleans and lists their text too");
}

void report(TextOut& out, TextOut& err, bool terminal, const Failure& f) {
    out << "ERROR: " << f.what();
    // A message from housemsg() ends without a line feed; with `terminal` set, one is added so
    // that whatever follows starts on a new line.
    if (terminal) out << '\n';
    // Flushed before the error stream is written, so that the message comes ahead of the reason
    // when both streams lead to the same place.
    out.flush();
    err << reasonline(f.path, f.reason);
    if (!f.advice.empty()) err << "drombix: " << f.advice << '\n';
    err.flush();
}

// Puts a console failure in the form of a file error, with "standard output" in the place of the
// path, so that stderrline() can print it like one.
IoError consoleerror(int code) { return IoError(IoStep::write, "standard output", code); }

std::string stderrline(const IoError& e) {
    return reasonline(e.path, e.syscode != 0 ? systemreason(e.syscode) : "cannot be written");
}

}  // namespace drombix
