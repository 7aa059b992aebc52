// A hint to the memory to fetch what a later step will read; nothing where
// the compiler offers no such hint.
#pragma once

namespace drombix {

inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

}  // namespace drombix
