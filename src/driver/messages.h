// Every message of the house form, built in one place: the driver's own
// refusals, the input and output failures the other layers report, and the
// one line that puts "ERROR: " in front of them on the console.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>

#include "platform/ioerror.h"

namespace drombix {

/// A condition the driver itself finds, ending the run with status 1.
/// `what()` is the whole message that follows "ERROR: ", in the house form.
struct Failure : std::runtime_error {
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

/// Builds the house form of an error message: the complaint, an empty line,
/// then each advice line indented by seven blanks, no final line end.
std::string housemsg(const std::string& complaint, const std::string& advice);

/// The cabinet file named on the command line cannot be opened.
Failure notfound(const std::string& path);
/// The option word asks for no list.
Failure badword(const std::string& word);
/// An output path leads to the cabinet file itself.
Failure overwrite(const std::string& path);
/// How far the run had got when memory ran out.
enum class Stage { cleaning, extracting, exporting };
/// Memory ran out during `stage`.
std::string nomemorytext(Stage stage, const std::string& infylnm, const std::string& outfylnm);
/// The cabinet file's size or modification time changed while it was read.
Failure changedwhileread(const std::string& path);
/// An unknown long option.
Failure unknownoption(const std::string& option);
/// Anything else that ended the run.
std::string unexpectedtext(const std::string& what, const std::string& infylnm);

/// The message of an input or output failure.
std::string iotext(const IoError& e);

/// Standard output could not be written; `code` is the system's error.
IoError consoleerror(int code);
/// The line for the error stream that names a failure and its reason:
/// "drombix: <path>: <reason>" and a line end.
std::string stderrline(const IoError& e);

/// Writes one error message to the console: "ERROR: " and the text.
void report(std::ostream& con, const std::string& text);

}  // namespace drombix
