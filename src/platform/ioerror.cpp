/*
 * Builds the exception's text from step, path and code, and keeps the three as fields too.
 */
#include "platform/ioerror.h"

#include <utility>

#include "textout.h"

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

std::string whatof(IoStep s, const std::string& p, int code) {
    StringOut text;
    text << stepname(s) << ' ' << p << " (error " << code << ')';
    return text.str();
}
}  // namespace

// The base is initialised first, so whatof() reads p before it is moved into path.
IoError::IoError(IoStep s, std::string p, int code)
    : std::runtime_error(whatof(s, p, code)),
      step(s),
      path(std::move(p)),
      syscode(code) {}

}  // namespace drombix
