// The system's time zone data: the offset from UTC that a named zone
// (America/New_York) had at a given wall-clock time, daylight saving
// included.
#pragma once

#include <cstdint>
#include <string>

namespace drombix {

/// Makes `name` the zone that zoneoffset() answers for. False, with the
/// reason in `why`, when the system has no data for it (on Windows zone
/// names are not read: only offsets are). Called once, before any thread
/// asks zoneoffset().
bool selectzone(const std::string& name, std::string& why);

/// The offset, in minutes east of UTC, of the selected zone at the wall-
/// clock time `wall` (seconds since 1970-01-01 of that clock, read as if it
/// were UTC). False when it cannot be told.
bool zoneoffset(std::int64_t wall, int& minutes);

}  // namespace drombix
