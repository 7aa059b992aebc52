// The console: clearing the screen and reading one key.
#pragma once

namespace drombix {

/// Clears the screen and homes the cursor, when standard output is a
/// terminal; otherwise does nothing. Flush buffered output before calling.
void clrscr();
/// Reads one key without echo, without waiting for Enter and without the
/// terminal's signal keys (Ctrl-C yields 3); 0 for a key without a character
/// code. Not a terminal: one byte of standard input, and 0 at its end.
int getch();

}  // namespace drombix
