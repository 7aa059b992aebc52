// Character classes of names and the judges of domains and user names.
#pragma once

namespace drombix {

/// 1 for a letter, digit or one of ".-_$", else 0.
int isdomain(int c);
/// 1 for a domain character or one of "?:/&=", else 0.
int ispage(int c);
/// 1 to accept the NUL-terminated name; may shorten its top-level part in place.
int validdomain(char* name);
/// 1 to accept the NUL-terminated user name.
int validemail(const char* name);

}  // namespace drombix
