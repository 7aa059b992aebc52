// The console: clearing the screen and reading one key.
#pragma once

namespace drombix {

// Standard output that is no terminal gets no screen codes, and standard
// input that is no terminal is never read: the key is then 0 at once, so a
// script's own input (the names its loop reads) is left whole.

/// True when standard output is a terminal (a console on Windows).
bool stdoutisterminal();
/// True when standard error is a terminal (a console on Windows).
bool stderristerminal();
/// Clears the screen and homes the cursor on a terminal; flush output first.
void clrscr();
/// One key, unechoed, without Enter or signal keys (Ctrl-C is 3); 0 if it has no code, and at once when standard input is no terminal.
int getch();

}  // namespace drombix
