// The one loop over a system call that a signal can interrupt (POSIX): the
// call is made again until it ends otherwise than with EINTR.
#pragma once

#include <cerrno>

namespace drombix {

/// Calls `call` until it returns something else than a negative value with
/// errno EINTR, and returns that.
template <typename Call>
auto retryintr(Call call) -> decltype(call()) {
    for (;;) {
        const auto r = call();
        if (!(r < 0 && errno == EINTR)) return r;
    }
}

}  // namespace drombix
