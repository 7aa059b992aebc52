// Every message of the house form, built in one place: the driver's own
// refusals, the input and output failures the other layers report, the
// line that puts "ERROR: " in front of them on the console, and the one
// line each of them, and each warning, adds on the error stream.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/ioerror.h"
#include "textout.h"

namespace drombix {

/// A condition that ends the run with status 1. `what()` is the whole
/// message that follows "ERROR: ", in the house form; `path` and `reason`
/// make its line on the error stream.
struct Failure : std::runtime_error {
    Failure(const std::string& text, std::string p, std::string r);
    std::string path;    ///< what the message names: a path, an option word or an option
    std::string reason;  ///< what went wrong, in the system's words where it has some
    std::string advice;  ///< a second line for the error stream ("drombix: ADVICE"); "" for none
};

/// Builds the house form of an error message: the complaint, an empty line,
/// then each advice line indented by seven blanks, no final line end.
std::string housemsg(const std::string& complaint, const std::string& advice);

/// The line for the error stream: "drombix: PATH: REASON" and a line end;
/// a path with control characters is quoted (quotedname), so that the
/// line stays one line.
std::string reasonline(const std::string& path, const std::string& reason);
/// `name` as it stands when it holds no control character; otherwise in
/// double quotes, with \n, \r, \t, \\, \" and \xHH for the other control bytes.
std::string quotedname(const std::string& name);
/// The system's own words for an error code (strerror).
std::string systemreason(int code);

/// The cabinet file named on the command line cannot be opened, for `reason`.
Failure notfound(const std::string& path, const std::string& reason);
/// The option words (joined by one blank) ask for no list.
Failure badword(const std::string& word);
/// An output path leads to the cabinet file itself.
Failure overwrite(const std::string& path);
/// An unknown long option; `close` is the known one it is close to, or "".
Failure unknownoption(const std::string& option, const std::string& close = std::string());
/// An option word with one dash that is a long option (-mbox for --mbox).
Failure onedash(const std::string& word, const std::string& option);
/// An option word that names an existing file: a second cabinet file.
Failure secondfile(const std::string& word);
/// The cabinet file named after an option word that is typed first: the
/// not-found message for `first`, with `advice` for the error stream.
Failure optionfirst(const std::string& first, const std::string& reason, const std::string& advice);
/// --output-dir without its directory.
Failure needsdirectory();
/// --timezone without its zone.
Failure needszone();
/// --timezone with a zone that is no offset and that the system does not know.
Failure badzone(const std::string& zone, const std::string& reason);
/// --deleted without an export of the mail.
Failure deletedalone();
/// The directory of --output-dir is missing (`code` the system's error
/// code) or no directory (ENOTDIR).
Failure nodirectory(const std::string& dir, int code);
/// How far the run had got when memory ran out.
enum class Stage { cleaning, extracting, exporting };
/// Memory ran out during `stage`.
Failure nomemory(Stage stage, const std::string& infylnm, const std::string& outfylnm);
/// The cabinet file's size or modification time changed while it was read.
Failure changedwhileread(const std::string& path);
/// Anything else that ended the run.
Failure unexpected(const std::string& what, const std::string& infylnm);
/// The shared library `library` a requested output needs cannot be loaded,
/// for `reason`.
/// `option` is what needs it.
Failure nolibrary(const std::string& library, const std::string& reason, const std::string& option = "--mbox");
/// An input or output failure. The three files of the house form keep its
/// advice; the other outputs (`own`) get advice that names the cause.
/// Where the output's folder is gone, the reason says so.
Failure iofailure(const IoError& e, bool own = false);

/// The warning for a cabinet file that does not begin with AOLVM100.
std::string notacabinetline(const std::string& path);

/// The hint for a cabinet file that holds `bodies` compressed mail bodies,
/// cleaned as they are stored.
std::string compressedline(const std::string& path, int bodies);

/// Writes a failure: "ERROR: " and its text to `out`, with a line end when
/// `out` is a terminal (the shell's prompt then starts on a line of its
/// own), then its one line to `err`.
void report(TextOut& out, TextOut& err, bool terminal, const Failure& f);

/// Standard output could not be written; `code` is the system's error.
IoError consoleerror(int code);
/// The line for the error stream of a failure the run could not report as
/// a message: "drombix: <path>: <reason>" and a line end.
std::string stderrline(const IoError& e);

}  // namespace drombix
