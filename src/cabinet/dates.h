// The dates of a mail: item 24 (seconds since 1980-01-01), the strings of
// item 5, and the Date: line of a stored header, all brought to one moment
// with its zone, and written in RFC 5322 form and in asctime form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace drombix::cabinet {

/// A moment: seconds since 1970-01-01 UTC, and the zone it was written in.
struct Moment {
    std::int64_t utc = 0;
    int zone = 0;           ///< minutes east of UTC
    bool knownzone = true;  ///< false: local time of an unknown zone, taken as UTC, written -0000
};

/// Item 24. No zone is stored; the seconds are taken as UTC.
Moment fromseconds(std::uint32_t since1980);

/// The zone the stored times that carry none are read in (--timezone):
/// UTC when not set, a fixed offset, or the zone selected from the
/// system's zone data (selectzone), daylight saving included.
struct TimeZone {
    enum Kind { utc, offset, named };
    Kind kind = utc;
    int minutes = 0;  ///< the offset, minutes east of UTC
};

/// "+HHMM" or "-HHMM", hours 00 to 23 and minutes 00 to 59, into minutes
/// east of UTC. False for anything else.
bool parseoffset(std::string_view s, int& minutes);

/// A moment read without its zone (`m.utc` holds the wall-clock time as
/// if it were UTC) put in zone `z`; as it stands when `z` is UTC, or when
/// the zone's data has no answer for that time.
Moment inzone(const Moment& m, const TimeZone& z);

/// Item 5: "12/2/2001 6:18:53 PM Eastern Standard Time", "12/2/01",
/// "01-12-02 18:18:53 EST" and their variants: with slashes month/day/year,
/// with dashes year-month-day, two-digit years 69-99 as 19xx and 00-68 as
/// 20xx, the time optional (12-hour with AM/PM or 24-hour), the zone
/// optional: a US, European or universal zone name or abbreviation, or
/// +hhmm; no zone, or a name of letters not known, leaves the zone unknown.
/// False for anything else.
bool parseitemdate(std::string_view s, Moment& m);

/// The value of an RFC 5322 Date: field ("Sun, 2 Dec 2001 18:18:53 -0500",
/// the day name and the seconds optional, the obsolete zone names
/// accepted). False when it is not one.
bool parsemaildate(std::string_view s, Moment& m);

/// "Sun, 02 Dec 2001 18:18:53 -0500".
std::string rfc5322(const Moment& m);
/// "Sun Dec  2 23:18:53 2001", in UTC.
std::string asctimeutc(std::int64_t utc);
/// "2001-12-02 18:18 -0500" (without `withzone`: "2001-12-02 18:18"), in
/// the moment's own zone.
std::string isodatetime(const Moment& m, bool withzone = true);

}  // namespace drombix::cabinet
