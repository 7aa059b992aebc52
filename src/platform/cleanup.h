// The temporary files of a run, removed on every ending the process sees:
// the normal one and errors through their owners, signals and a
// termination through the handlers installed here. Only a SIGKILL or a
// crash leaves one behind, under a name that says what it is.
#pragma once

#include <cstddef>
#include <string>

namespace drombix {

/// Notes a temporary file to remove should the process be ended: `name`
/// in the folder open as `dirfd` (-1: `name` is a path of its own), with
/// `tree` a temporary folder and everything in it. Returns the token for
/// forgettemp(), or -1 when no slot is free. The descriptor must stay open
/// until the name is forgotten.
int notetemp(int dirfd, const std::string& name, bool tree = false);
/// Forgets a temporary file (moved into place or removed).
void forgettemp(int token);
/// Removes every temporary file noted; safe in a signal handler.
void removetemps() noexcept;

/// Installs the handlers of the ending signals (those not ignored) and of
/// std::terminate: each removes the temporary files, then the process ends
/// as it would have without them.
void installcleanup();

/// Prepares the process before anything else runs: descriptors 0, 1 and 2
/// that are closed are opened on the null device, so that no file of the
/// run can take their place; a write past a file-size limit or into a
/// closed pipe fails with an error instead of killing the process.
void prepareprocess();

}  // namespace drombix
