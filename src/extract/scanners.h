// The line scanners and the list writers of the two output lists (their
// rows are in outputs.cpp).
#pragma once

#include <iosfwd>

#include "extract/domlist.h"
#include "extract/outputs.h"
#include "platform/textwriter.h"

namespace drombix {

/// Places the addresses of one NUL-terminated line (at most 127 characters) into `dom`.
void scanemailline(const char* s, DomainList& dom, std::ostream* trace);
/// Places the "http://" links of one NUL-terminated line into `udom`.
void scanbookline(const char* s, DomainList& udom, std::ostream* trace);

/// Writes the address list to the open address file.
ListCounts writeemail(const DomainList& dom, TextWriter& em);
/// Writes the page list to the open bookmark file.
ListCounts writebook(const DomainList& udom, TextWriter& bk);

}  // namespace drombix
