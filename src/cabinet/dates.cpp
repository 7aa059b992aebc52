/*
 * Turns the date forms found in mail into a Moment and writes a Moment out as text. The parsers
 * split the input into words and numbers, and makemoment() checks the ranges and converts the
 * wall-clock time to UTC seconds. The writers go the other way: civil() breaks seconds into
 * calendar fields, after the zone has been added back where local time is wanted. daysfrom() and
 * civil() do their own calendar arithmetic and must remain inverses of each other. A parser that
 * returns false gives no usable result.
 */
#include "cabinet/dates.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/zoneinfo.h"

namespace drombix::cabinet {

namespace {

// 3652 days of 86400 seconds: ten years with the leap days of 1972 and 1976.
constexpr std::int64_t kSince1970To1980 = 315532800;
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysfrom(std::int64_t y, int mo, int d) {
    // The year is taken to start in March, which puts the leap day last; January and February
    // belong to the year before. For 2 December 2001 era is 5, yoe 1, doy 276 and doe 641, giving
    // 5 * 146097 + 641 - 719468 = 11658 days.
    y -= mo <= 2;
    // Rounds down for negative years too, where plain division would round towards zero and make
    // yoe negative.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second, weekday;
};

Civil civil(std::int64_t t) {
    // Rounds down before 1970 as well, so secs stays within 0 to 86399: t = -1 gives day -1 and
    // 23:59:59.
    std::int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    const std::int64_t secs = t - days * 86400;
    Civil c{};
    c.hour = static_cast<int>(secs / 3600);
    c.minute = static_cast<int>(secs / 60 % 60);
    c.second = static_cast<int>(secs % 60);
    // days % 7 can be as low as -6, and adding 11 keeps the sum positive. Day 0 gives 4, Thursday,
    // and day -1 gives 3.
    c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // Takes the leap days out before dividing by 365, so the result stays within 0 to 399. The
    // last day of an era, 146096, becomes 145999 and gives 399, not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0. With doy 276, mp is 9, which is December, and the day is 276
    // - 275 + 1 = 2.
    const std::int64_t mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Undoes the shift in daysfrom(): January and February go back to the following calendar year.
    c.year = yoe + era * 400 + (c.month <= 2);
    return c;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int monthdays(std::int64_t y, int mo) {
    static constexpr int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Needs mo within 1 to 12, or it reads outside the table; makemoment() tests the month before
    // calling.
    return mo == 2 && leap(y) ? 29 : kLen[mo - 1];
}

bool lowereq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A zone: +hhmm / -hhmm, or a name or abbreviation of a US or universal zone.
bool zone(std::string_view z, int& minutes) {
    // Five characters with a leading sign are settled here and not tried as a name. "-0530" gives
    // -330. minutes is written on success alone, so callers keep their default of 0 otherwise.
    if (z.size() == 5 && (z[0] == '+' || z[0] == '-')) {
        for (std::size_t i = 1; i < 5; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(z[i]))) return false;
        }
        const int hh = (z[1] - '0') * 10 + (z[2] - '0');
        const int mm = (z[3] - '0') * 10 + (z[4] - '0');
        if (mm > 59) return false;
        minutes = (z[0] == '-' ? -1 : 1) * (hh * 60 + mm);
        return true;
    }
    struct Name {
        const char* name;
        int hours;
    };
    // Offsets in whole hours, with the daylight hour already included in the summer names. An
    // entry has to match the whole text, so "Eastern" alone is not found.
    static constexpr Name kNames[] = {
        {"UT", 0}, {"UTC", 0}, {"GMT", 0}, {"Z", 0},
        {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7},
        {"Eastern Standard Time", -5}, {"Eastern Daylight Time", -4},
        {"Central Standard Time", -6}, {"Central Daylight Time", -5},
        {"Mountain Standard Time", -7}, {"Mountain Daylight Time", -6},
        {"Pacific Standard Time", -8}, {"Pacific Daylight Time", -7},
        {"Greenwich Mean Time", 0}, {"Coordinated Universal Time", 0},
        {"BST", 1}, {"British Summer Time", 1}, {"GMT Standard Time", 0}, {"GMT Daylight Time", 1},
        {"WET", 0}, {"WEST", 1}, {"CET", 1}, {"MET", 1}, {"CEST", 2}, {"MEST", 2}, {"EET", 2}, {"EEST", 3},
        {"Central European Time", 1}, {"Central European Summer Time", 2},
        {"W. Europe Standard Time", 1}, {"W. Europe Daylight Time", 2},
        {"Romance Standard Time", 1}, {"Romance Daylight Time", 2},
        {"AKST", -9}, {"AKDT", -8}, {"HST", -10}, {"Alaskan Standard Time", -9}, {"Alaskan Daylight Time", -8},
        {"Hawaiian Standard Time", -10}, {"Atlantic Standard Time", -4}, {"Atlantic Daylight Time", -3},
        {"AST", -4}, {"ADT", -3},
    };
    for (const Name& n : kNames) {
        if (lowereq(z, n.name)) {
            minutes = n.hours * 60;
            return true;
        }
    }
    return false;
}

// The words are views into `s`, whose characters must outlive the result.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        const std::size_t b = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > b) w.push_back(s.substr(b, i - b));
    }
    return w;
}

// Splits `s` at `sep` into numbers of 1 to `maxdigits` digits.
bool numbers(std::string_view s, char sep, std::vector<int>& out, std::vector<std::size_t>& widths) {
    out.clear();
    widths.clear();
    std::size_t i = 0;
    for (;;) {
        const std::size_t b = i;
        int v = 0;
        // Stopping at four digits keeps v at 9999 or less. A fifth digit is then not the
        // separator, so the text is refused. An empty text, a doubled separator or a trailing one
        // fails through i == b.
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - b < 4) {
            v = v * 10 + (s[i] - '0');
            ++i;
        }
        if (i == b) return false;
        out.push_back(v);
        // Callers need the widths as well as the values, to tell a two-digit year from a
        // four-digit one and "7" from "07".
        widths.push_back(i - b);
        if (i == s.size()) return true;
        if (s[i] != sep) return false;
        ++i;
    }
}

int fullyear(int y, std::size_t width) {
    if (width > 2) return y;
    // Two-digit years: 68 becomes 2068 and 69 becomes 1969.
    return y <= 68 ? 2000 + y : 1900 + y;
}

bool makemoment(std::int64_t y, int mo, int d, int h, int mi, int sec, int zonemin, Moment& m) {
    if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > monthdays(y, mo)) return false;
    // Second 60 is accepted for leap seconds and runs over into the next minute, so 23:59:60
    // becomes 00:00:00 of the next day.
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60) return false;
    // The zone is subtracted because it counts minutes east. 2 December 2001 18:18:53 at -300 is
    // 11658 * 86400 + 65933 + 18000 = 1007335133.
    m.utc = daysfrom(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - std::int64_t{zonemin} * 60;
    m.zone = zonemin;
    m.knownzone = true;
    return true;
}

// "h:mm[:ss]" into hour, minute, second.
bool clock(std::string_view s, int& h, int& mi, int& sec) {
    std::vector<int> n;
    std::vector<std::size_t> w;
    // Checks the shape alone; "25:99" passes here and is refused by makemoment(). Until the shape
    // is accepted the outputs stay untouched, which parseitemdate() relies on when there is no
    // time.
    if (!numbers(s, ':', n, w) || n.size() < 2 || n.size() > 3 || w[0] > 2 || w[1] != 2) return false;
    if (n.size() == 3 && w[2] != 2) return false;
    h = n[0];
    mi = n[1];
    sec = n.size() == 3 ? n[2] : 0;
    return true;
}

// Single spaces between the words let a zone name match the table however it was spaced in the
// input.
std::string join(const std::vector<std::string_view>& w, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < w.size(); ++i) {
        if (!s.empty()) s += ' ';
        s.append(w[i].data(), w[i].size());
    }
    return s;
}

}  // namespace

Moment fromseconds(std::uint32_t since1980) {
    // Widened to 64 bits before the sum, which can exceed 32 bits.
    return Moment{kSince1970To1980 + static_cast<std::int64_t>(since1980), 0};
}

bool parseoffset(std::string_view s, int& minutes) {
    if (s.size() != 5 || (s[0] != '+' && s[0] != '-')) return false;
    for (std::size_t i = 1; i < 5; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    const int hh = (s[1] - '0') * 10 + (s[2] - '0');
    const int mm = (s[3] - '0') * 10 + (s[4] - '0');
    if (hh > 23 || mm > 59) return false;
    minutes = (s[0] == '-' ? -1 : 1) * (hh * 60 + mm);
    return true;
}

Moment inzone(const Moment& m, const TimeZone& z) {
    int minutes = 0;
    switch (z.kind) {
        case TimeZone::utc:
            return m;
        case TimeZone::offset:
            minutes = z.minutes;
            break;
        case TimeZone::named:
            // Without an offset for this time the moment is handed back unchanged, its knownzone
            // included.
            if (!zoneoffset(m.utc, minutes)) return m;
            break;
    }
    Moment r;
    // m.utc is a wall-clock reading here, so the offset comes off: 18:00 at -300 minutes is 23:00
    // UTC. Applying this to a moment already in true UTC would shift it wrongly.
    r.utc = m.utc - std::int64_t{minutes} * 60;
    r.zone = minutes;
    r.knownzone = true;
    return r;
}

bool parseitemdate(std::string_view s, Moment& m) {
    const std::vector<std::string_view> w = words(s);
    if (w.empty()) return false;
    std::vector<int> n;
    std::vector<std::size_t> width;
    int y = 0, mo = 0, d = 0;
    if (numbers(w[0], '/', n, width) && n.size() == 3) {
        if (width[0] > 2 || width[1] > 2 || (width[2] != 2 && width[2] != 4)) return false;
        mo = n[0];
        d = n[1];
        y = fullyear(n[2], width[2]);
    } else if (numbers(w[0], '-', n, width) && n.size() == 3) {
        if ((width[0] != 2 && width[0] != 4) || width[1] > 2 || width[2] > 2) return false;
        y = fullyear(n[0], width[0]);
        mo = n[1];
        d = n[2];
    } else {
        return false;
    }
    int h = 0, mi = 0, sec = 0, zonemin = 0;
    std::size_t k = 1;
    // A second word that is not a time stays at k and is read as the start of the zone, with the
    // time left at midnight.
    if (k < w.size() && clock(w[k], h, mi, sec)) {
        ++k;
        if (k < w.size() && (lowereq(w[k], "AM") || lowereq(w[k], "PM"))) {
            if (h < 1 || h > 12) return false;
            const bool pm = lowereq(w[k], "PM");
            // h % 12 turns 12 into 0 first, so 12 AM is 0, 12 PM is 12 and 6 PM is 18.
            h = h % 12 + (pm ? 12 : 0);
            ++k;
        }
    }
    bool known = k == w.size();
    if (!known) {
        const std::string z = join(w, k);
        known = zone(z, zonemin);
        // A zone this table does not name still leaves the date and time.
        for (const char c : z) {
            // An unknown zone may hold letters, spaces and dots; a digit or sign in it refuses the
            // whole date. zonemin is still 0 in that case, so the time is taken as UTC.
            if (!known && !std::isalpha(static_cast<unsigned char>(c)) && c != ' ' && c != '.') return false;
        }
    }
    if (!makemoment(y, mo, d, h, mi, sec, zonemin, m)) return false;
    // Has to follow makemoment(), which sets knownzone to true. A date with no zone text ends up
    // false here, although known is true for it.
    m.knownzone = known && k != w.size();
    return true;
}

bool parsemaildate(std::string_view s, Moment& m) {
    std::string flat(s);
    // Comments such as "(EST)" after the zone are dropped.
    const auto paren = flat.find('(');
    if (paren != std::string::npos) flat.erase(paren);
    // The words point into flat, so flat must not change from here on.
    std::vector<std::string_view> w = words(flat);
    std::size_t k = 0;
    if (k < w.size() && !w[k].empty() && std::isalpha(static_cast<unsigned char>(w[k][0]))) {
        std::string_view day = w[k];
        if (!day.empty() && day.back() == ',') day.remove_suffix(1);
        bool known = false;
        for (const char* name : kDays) known = known || lowereq(day, name);
        // The day name has to be a real one, but it is not compared with the date.
        if (!known) return false;
        ++k;
    }
    // Day, month, year and time, with an optional zone. This also guards the indexing up to w[k +
    // 4] below.
    if (w.size() < k + 4 || w.size() > k + 5) return false;
    std::vector<int> n;
    std::vector<std::size_t> width;
    // No separator is wanted, so '\0' stands in for one and the word has to be a single number.
    if (!numbers(w[k], '\0', n, width) || n.size() != 1 || width[0] > 2) return false;
    const int d = n[0];
    int mo = 0;
    for (int i = 0; i < 12; ++i) {
        if (lowereq(w[k + 1], kMonths[i])) mo = i + 1;
    }
    if (mo == 0) return false;
    if (!numbers(w[k + 2], '\0', n, width) || n.size() != 1 || (width[0] != 2 && width[0] != 4)) return false;
    const int y = width[0] == 4 ? n[0] : fullyear(n[0], 2);
    int h = 0, mi = 0, sec = 0, zonemin = 0;
    if (!clock(w[k + 3], h, mi, sec)) return false;
    // Unlike in parseitemdate(), a zone that zone() does not know refuses the date.
    if (w.size() == k + 5 && !zone(w[k + 4], zonemin)) return false;
    return makemoment(y, mo, d, h, mi, sec, zonemin, m);
}

std::string rfc5322(const Moment& m) {
    // Adding the zone gives local wall-clock seconds, which civil() can break up as if they were
    // UTC.
    const Civil c = civil(m.utc + std::int64_t{m.zone} * 60);
    // The sign is printed separately, so the division works on the magnitude: -330 gives 5 and 30,
    // written -0530.
    const int z = m.zone < 0 ? -m.zone : m.zone;
    char buf[64];
    (void)std::snprintf(buf, sizeof buf, "%s, %02d %s %04lld %02d:%02d:%02d %c%02d%02d", kDays[c.weekday], c.day,
                        kMonths[c.month - 1], static_cast<long long>(c.year), c.hour, c.minute, c.second,
                        m.zone < 0 || !m.knownzone ? '-' : '+', z / 60, z % 60);
    return buf;
}

std::string asctimeutc(std::int64_t utc) {
    // No zone is added, so the text is in UTC. It ends without the newline that the C library's
    // asctime() appends.
    const Civil c = civil(utc);
    char buf[64];
    (void)std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %lld", kDays[c.weekday], kMonths[c.month - 1],
                        c.day, c.hour, c.minute, c.second, static_cast<long long>(c.year));
    return buf;
}

std::string isodatetime(const Moment& m, bool withzone) {
    // Local time, as in rfc5322(). The seconds are dropped, not rounded: 18:18:53 is written
    // 18:18.
    const Civil c = civil(m.utc + std::int64_t{m.zone} * 60);
    const int z = m.zone < 0 ? -m.zone : m.zone;
    char buf[64];
    if (withzone) {
        (void)std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d %c%02d%02d", static_cast<long long>(c.year),
                            c.month, c.day, c.hour, c.minute, m.zone < 0 || !m.knownzone ? '-' : '+', z / 60, z % 60);
    } else {
        (void)std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(c.year), c.month,
                            c.day, c.hour, c.minute);
    }
    return buf;
}

}  // namespace drombix::cabinet
