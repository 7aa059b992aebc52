// Creating an output file on Windows.
#include "platform/textwriter.h"

namespace drombix {

std::FILE* createfile(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

}  // namespace drombix
