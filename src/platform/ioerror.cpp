#include "platform/ioerror.h"

#include <utility>

namespace drombix {

namespace {
const char* stepname(IoStep s) {
    switch (s) {
        case IoStep::create:
            return "create";
        case IoStep::write:
            return "write";
        case IoStep::read:
            return "read";
    }
    return "?";
}
}  // namespace

IoError::IoError(IoStep s, std::string p, int code)
    : std::runtime_error(std::string(stepname(s)) + " " + p + " (error " + std::to_string(code) + ")"),
      step(s),
      path(std::move(p)),
      syscode(code) {}

}  // namespace drombix
