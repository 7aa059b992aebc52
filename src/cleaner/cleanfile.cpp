/*
 * Chooses the cleaner at build time, and the SSSE3 shuffle at run time.
 */
#include "cleaner/cleaner.h"

namespace drombix {

void cleanfile(ByteStream& in, TextWriter& out, LineBuf& s) {
#ifdef DROMBIX_SSE2
    cleanblocks(in, out, s, __builtin_cpu_supports("ssse3"));
#else
    cleanplain(in, out, s);
#endif
}

}  // namespace drombix
