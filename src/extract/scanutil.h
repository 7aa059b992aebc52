// Small helpers shared by the two extraction passes.
#pragma once

#include <iosfwd>
#include <string>

#include "drombix.h"
#include "extract/passes.h"

namespace drombix {

/// ASCII-only lower-casing: no locale has a say.
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Writes the address list to the open address file, and the summary when verbose.
void writeemail(const PassInput& in, const DomainList& dom, TextWriter& em, std::ostream& con);
/// Writes the page list to the open bookmark file, and the summary when verbose.
void writebook(const PassInput& in, const DomainList& udom, TextWriter& bk, std::ostream& con);

}  // namespace drombix
