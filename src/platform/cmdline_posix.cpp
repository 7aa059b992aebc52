/*
 * Copies the arguments unchanged from argv[1] on; an argc of 1 gives an empty list.
 */
#include "platform/cmdline.h"

namespace drombix {

std::vector<std::string> commandwords(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    return words;
}

}  // namespace drombix
