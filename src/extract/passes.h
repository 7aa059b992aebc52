// The two extraction passes over the cleaned text file.
#pragma once

#include <iosfwd>
#include <string>

#include "extract/domlist.h"
#include "platform/dospath.h"
#include "platform/textfile.h"

namespace drombix {

/// What the driver hands to both passes.
struct PassInput {
    PathParts parts;        ///< drive, dir and file of the cabinet file
    std::string outfylnm;   ///< path of the complete cleaned text file
    bool verbose = false;   ///< trace list decisions and print the summary
};

/// Places the addresses of one NUL-terminated line (at most 127 characters) into `dom`.
void scanemailline(const char* s, DomainList& dom, std::ostream* trace);
/// Places the "http://" links of one NUL-terminated line into `udom`.
void scanbookline(const char* s, DomainList& udom, std::ostream* trace);

/// Writes the address file NAME.eml. Opens `out` on the cleaned text file and
/// leaves it open at its end; creates, writes and closes the address file.
/// Throws Failure when a file cannot be created or written.
void scanemail(const PassInput& in, TextReader& out, std::ostream& con);

/// Writes the bookmark file NAME.bkm into `bk`, which it creates and leaves
/// open. Reads `out` from its first line: rewinds it when `genemail` says the
/// address pass left it open, else opens it.
void scanbook(const PassInput& in, bool genemail, TextReader& out, TextWriter& bk, std::ostream& con);

}  // namespace drombix
