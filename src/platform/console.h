// The console: clearing the screen and reading one key.
#pragma once

namespace drombix {

// Standard output that is no terminal gets no screen codes, and standard
// input that is no terminal yields its next byte as the key, so scripts can
// answer the prompt (or skip it with no input at all).

/// Clears the screen and homes the cursor on a terminal; flush output first.
void clrscr();
/// One key, unechoed, without Enter or signal keys (Ctrl-C is 3); 0 if it has no code or input ended.
int getch();

}  // namespace drombix
