/*
 * Turns a configured text or the machine's own settings into a Zone, then converts between
 * instants and local calendar days with it. A Zone holds either a pointer into the tz database or
 * a constant offset, and local() and startOfDay() choose by whether tz_ is null. Location() falls
 * back to systemZone() when no zone is given, while systemZoneText() checks that zone against the
 * C library before giving its name.
 */
#include "journal/location.h"

#include <date/tz.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/text.h"

namespace tavrick::journal {
namespace {

using core::Error;

// date/tz throws for unknown names; every lookup goes through here.
const date::time_zone* findZone(const std::string& name, std::string* why) {
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        if (why) *why = "unknown time zone " + name;
        return nullptr;
    }
}

// "+HH:MM" / "-HH:MM" exactly; hours at most 24, minutes at most 60.
bool parseOffset(std::string_view s, std::chrono::seconds& out) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length test comes first, so the indexing after it stays in range; out is written only
    // once every check has passed.
    if (s.size() != 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return false;
    if (!digit(s[1]) || !digit(s[2]) || !digit(s[4]) || !digit(s[5])) return false;
    int h = (s[1] - '0') * 10 + (s[2] - '0');
    int m = (s[4] - '0') * 10 + (s[5] - '0');
    if (h > 24 || m > 60) return false;
    out = std::chrono::hours{h} + std::chrono::minutes{m};
    // The sign covers hours and minutes together: "-03:30" gives -(3 h + 30 min) = -12600 s.
    if (s[0] == '-') out = -out;
    return true;
}

}  // namespace

Zone Zone::utc() {
    Zone z;
    z.name_ = "UTC";
    return z;
}

Zone Zone::fixed(std::string name, std::chrono::seconds offset) {
    Zone z;
    z.name_ = std::move(name);
    z.offset_ = offset;
    return z;
}

Zone Zone::named(const date::time_zone* tz) {
    Zone z;
    z.name_ = std::string(tz->name());
    z.tz_ = tz;
    return z;
}

LocalTime Zone::local(core::TimePoint t) const {
    std::chrono::seconds offset = offset_;
    if (tz_) offset = tz_->get_info(date::floor<std::chrono::seconds>(t)).offset;
    auto wall = t + offset;
    // Floor, not truncation, keeps the time of day non-negative before 1970: one second before the
    // epoch in UTC is day -1 at 23:59:59.
    auto day = date::floor<date::days>(wall);
    date::year_month_day ymd{day};
    date::hh_mm_ss<std::chrono::nanoseconds> tod{wall - day};
    LocalTime lt;
    lt.date = {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
    lt.hour = static_cast<int>(tod.hours().count());
    lt.minute = static_cast<int>(tod.minutes().count());
    lt.second = static_cast<int>(tod.seconds().count());
    lt.nanosecond = static_cast<long>(tod.subseconds().count());
    lt.offset = offset;
    return lt;
}

core::TimePoint Zone::startOfDay(const core::CivilDate& d) const {
    auto day = date::local_days{date::year{d.year} / date::month{d.month} / date::day{d.day}};
    // Local midnight minus the offset is the instant: at +05:30 the day starts at 18:30 UTC of the
    // day before.
    if (!tz_) return core::TimePoint{date::sys_days{day.time_since_epoch()} - offset_};
    auto info = tz_->get_info(day);
    switch (info.result) {
        case date::local_info::unique:
            return core::TimePoint{date::sys_days{day.time_since_epoch()} - info.first.offset};
        // When clocks go back from 01:00 to 00:00, with offsets -4 h then -5 h, midnight falls at
        // 04:00 and 05:00 UTC; first holds the offset before the change, so 04:00 is returned.
        case date::local_info::ambiguous:  // the earlier of the two midnights
            return core::TimePoint{date::sys_days{day.time_since_epoch()} - info.first.offset};
        default:  // midnight skipped: the day starts where the gap ends
            return core::TimePoint{info.second.begin};
    }
}

Zone systemZone() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        // A TZ value that findZone() cannot resolve is no error here: the search goes on to
        // current_zone().
        if (const auto* z = findZone(name, nullptr)) return Zone::named(z);
    }
    try {
        return Zone::named(date::current_zone());
    } catch (const std::exception&) {
        return Zone::utc();
    }
}

std::string systemZoneText(core::TimePoint at) {
    Zone zone = systemZone();
    ::tzset();
    time_t t = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
    struct tm local {};
    if (!::localtime_r(&t, &local)) return zone.name();
    if (zone.local(at).offset.count() == local.tm_gmtoff) return zone.name();
    const long s = local.tm_gmtoff;
    const long abs = s < 0 ? -s : s;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", s < 0 ? '-' : '+', abs / 3600, abs % 3600 / 60);
    return buf;
}

core::Result<Zone> Location(std::string_view text) {
    std::string name(text);
    if (name.empty()) {
        if (const char* env = std::getenv("TAVRICK_TIMEZONE")) name = env;
    }
    if (name.empty() || name == "Local") return systemZone();
    if (name[0] == '+' || name[0] == '-') {
        std::chrono::seconds offset{};
        // A leading sign settles the form: a malformed offset is an error and is not looked up as
        // a zone name.
        if (!parseOffset(name, offset)) return Error("invalid timezone offset " + core::quote(name));
        return Zone::fixed(name, offset);
    }
    if (name == "UTC") return Zone::utc();
    std::string why;
    if (const auto* z = findZone(name, &why)) return Zone::named(z);
    return Error("invalid timezone " + core::quote(name) + ": " + why);
}

}  // namespace tavrick::journal
