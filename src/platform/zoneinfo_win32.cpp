/*
 * Refuses each zone name with a reason and tells no offset, leaving `minutes` untouched.
 */
#include "platform/zoneinfo.h"

namespace drombix {

bool selectzone(const std::string& /*name*/, std::string& why) {
    why = "is a zone name, and on Windows only an offset such as -0500 is read";
    return false;
}

bool zoneoffset(std::int64_t /*wall*/, int& /*minutes*/) { return false; }

}  // namespace drombix
