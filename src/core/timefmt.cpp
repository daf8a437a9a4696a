/*
 * Converts between nanosecond instants, calendar days and their text forms. Both instant
 * formatters first split the time into a UTC day and a time of day; the parsers read digits at
 * fixed positions, check ranges and report bad text as an Error. parseInstant hands its first ten
 * characters to parseDate, so both accept the same years, then adds the time of day and takes the
 * zone offset off again.
 */
#include "core/timefmt.h"

#include <date/date.h>

#include <cstdio>

#include "core/text.h"

namespace tavrick::core {
namespace {

struct Fields {
    date::year_month_day ymd;
    date::hh_mm_ss<std::chrono::nanoseconds> tod;
};

Fields split(TimePoint t) {
    // floor rounds towards the past, so the time of day is never negative: one second before 1970
    // becomes 1969-12-31 and 23:59:59.
    auto day = date::floor<date::days>(t);
    return {date::year_month_day{day}, date::hh_mm_ss<std::chrono::nanoseconds>{t - day}};
}

std::string dateTime(const Fields& f) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(f.ymd.year()),
                  static_cast<unsigned>(f.ymd.month()), static_cast<unsigned>(f.ymd.day()),
                  static_cast<int>(f.tod.hours().count()), static_cast<int>(f.tod.minutes().count()),
                  static_cast<int>(f.tod.seconds().count()));
    return buf;
}

// Reads exactly n ASCII digits at pos, refusing the signs and blanks that general number parsers
// take. The length test comes first, so pos may lie past the end. After a false return, out may
// hold a partial value.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string formatEntryInstant(TimePoint t) {
    auto f = split(t);
    int year = static_cast<int>(f.ymd.year());
    // The template below has room for four year digits and no sign; other years take the snprintf
    // path.
    if (year >= 0 && year <= 9999) {
        // Written digit by digit: the recorder formats one per imported commit.
        std::string out = "0000-00-00T00:00:00.000000000Z";
        // Fills width digits from right to left, ending just before index end, and leaves the
        // separators alone: put(7, 3, 2) writes '3' at index 6 and '0' at index 5. v must not be
        // negative.
        auto put = [&out](std::size_t end, long long v, int width) {
            for (int i = 1; i <= width; ++i, v /= 10) out[end - static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
        };
        put(4, year, 4);
        put(7, static_cast<unsigned>(f.ymd.month()), 2);
        put(10, static_cast<unsigned>(f.ymd.day()), 2);
        put(13, f.tod.hours().count(), 2);
        put(16, f.tod.minutes().count(), 2);
        put(19, f.tod.seconds().count(), 2);
        put(29, f.tod.subseconds().count(), 9);
        return out;
    }
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(f.tod.subseconds().count()));
    return dateTime(f) + frac + "Z";
}

std::string formatInstant(TimePoint t, std::chrono::seconds offset) {
    // Shifting before the split yields the local wall time, and possibly another date: 2024-01-01
    // 00:30 UTC at -01:00 prints as 2023-12-31T23:30:00-01:00.
    auto f = split(t + offset);
    std::string out = dateTime(f);
    auto ns = f.tod.subseconds().count();
    // A nonzero count guarantees a nonzero digit, which stops the trimming before the point:
    // 120000000 ns turns from ".120000000" into ".12".
    if (ns != 0) {
        char frac[16];
        std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(ns));
        std::string_view fv(frac);
        while (fv.back() == '0') fv.remove_suffix(1);
        out += fv;
    }
    if (offset.count() == 0) return out + "Z";
    long long secs = offset.count();
    // The sign is taken off first so that the divisions see a positive number: -19800 seconds
    // gives '-', 5 hours and 30 minutes, hence "-05:30".
    char sign = secs < 0 ? '-' : '+';
    if (secs < 0) secs = -secs;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", sign, secs / 3600, (secs / 60) % 60);
    return out + zone;
}

Result<CivilDate> parseDate(std::string_view text) {
    auto fail = [&](const char* why) {
        return Error("parsing time " + quote(text) + " as \"YYYY-MM-DD\": " + why);
    };
    int y = 0, m = 0, d = 0;
    // The fields are checked from left to right, so the error names the first one that is wrong;
    // the size tests guard the separator lookups.
    if (!digits(text, 0, 4, y) || text.size() < 5 || text[4] != '-') return fail("year must be four digits");
    if (!digits(text, 5, 2, m) || text.size() < 8 || text[7] != '-') return fail("month must be two digits");
    if (!digits(text, 8, 2, d)) return fail("day must be two digits");
    if (text.size() != 10) return fail("extra text after the day");
    if (m < 1 || m > 12) return fail("month out of range");
    date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                             date::day{static_cast<unsigned>(d)}};
    // Catches days the month lacks, such as 2023-02-29.
    if (!ymd.ok()) return fail("day out of range");
    // A day becomes nanosecond instants (its midnight in a zone up to a day away, and the next one):
    // outside these years they would overflow.
    if (y < kFirstYear || y > kLastYear) return fail("year out of range (1678 to 2261)");
    return CivilDate{y, static_cast<unsigned>(m), static_cast<unsigned>(d)};
}

std::string formatDate(const CivilDate& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
    return buf;
}

CivilDate nextDay(const CivilDate& d) {
    // Counting in whole days carries over month and year ends: 2023-12-31 gives 2024-01-01. d must
    // be a real date. The day after 2261-12-31 is returned too, although parseDate would refuse
    // it.
    date::year_month_day next{date::sys_days{date::year{d.year} / date::month{d.month} / date::day{d.day}} +
                              date::days{1}};
    return {static_cast<int>(next.year()), static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day())};
}

Result<TimePoint> parseInstant(std::string_view s) {
    auto fail = [&] { return Error("parsing time " + quote(s) + ": not an RFC 3339 time"); };
    auto d = parseDate(s.substr(0, 10));
    // The shortest valid text has 19 characters up to the seconds plus a "Z". Requiring 20 here
    // also keeps the fixed indexes below in range.
    if (!d || s.size() < 20 || (s[10] != 'T' && s[10] != 't')) return fail();
    int hh = 0, mm = 0, ss = 0;
    if (!digits(s, 11, 2, hh) || s[13] != ':' || !digits(s, 14, 2, mm) || s[16] != ':' || !digits(s, 17, 2, ss))
        return fail();
    // A leap second, written as :60, is refused.
    if (hh > 23 || mm > 59 || ss > 59) return fail();
    std::size_t pos = 19;
    long long ns = 0;
    if (pos < s.size() && s[pos] == '.') {
        std::size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        std::size_t n = pos - start;
        if (n == 0 || n > 9) return fail();
        // Pads the fraction to nine digits so that it counts nanoseconds: ".25" becomes 250000000.
        for (std::size_t i = 0; i < 9; ++i) ns = ns * 10 + (i < n ? s[start + i] - '0' : 0);
    }
    std::chrono::seconds offset{0};
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh = 0, om = 0;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59)
            return fail();
        offset = std::chrono::hours{oh} + std::chrono::minutes{om};
        if (s[pos] == '-') offset = -offset;
        // Steps over the sign, two hour digits, the colon and two minute digits.
        pos += 6;
    } else {
        return fail();
    }
    if (pos != s.size()) return fail();
    auto day = date::sys_days{date::year{d->year} / date::month{d->month} / date::day{d->day}};
    TimePoint t = day + std::chrono::hours{hh} + std::chrono::minutes{mm} + std::chrono::seconds{ss} +
                  std::chrono::nanoseconds{ns};
    // The text holds local time, which is UTC plus the offset, so the offset is subtracted: 02:00
    // at +02:00 is 00:00 UTC.
    return TimePoint{t - offset};
}

}  // namespace tavrick::core
