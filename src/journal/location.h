// Time zones: IANA names from the OS database, fixed ±HH:MM offsets, and the configured zone.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "core/timefmt.h"

namespace date {
class time_zone;
}

namespace tavrick::journal {

// Wall-clock fields of an instant in a zone.
struct LocalTime {
    core::CivilDate date;
    int hour = 0, minute = 0, second = 0;
    long nanosecond = 0;
    std::chrono::seconds offset{0};
};

// A resolved time zone; cheap to copy.
class Zone {
public:
    static Zone utc();
    static Zone fixed(std::string name, std::chrono::seconds offset);
    static Zone named(const date::time_zone* tz);

    // The IANA name, or the offset text the zone was read from.
    const std::string& name() const { return name_; }
    LocalTime local(core::TimePoint t) const;
    // The first instant of the calendar day in this zone: local midnight, or where it does not exist
    // (a change at 00:00), the earliest valid instant after it. Never fails.
    core::TimePoint startOfDay(const core::CivilDate& d) const;

private:
    std::string name_;
    const date::time_zone* tz_ = nullptr;
    std::chrono::seconds offset_{0};
};

// "" → TAVRICK_TIMEZONE, else the system zone; "+05:30" → a fixed zone of that name; else an IANA name.
core::Result<Zone> Location(std::string_view text);

// The system's own zone (TZ, else /etc/localtime), UTC when none can be found.
Zone systemZone();

// The text that names the system's zone for good: its IANA name, which keeps every later day boundary
// right across daylight-saving changes. Only when the name disagrees with the C library's offset at
// the instant (TZ holding a POSIX rule, /etc/localtime a copied file) does that offset stand in.
std::string systemZoneText(core::TimePoint at);

}  // namespace tavrick::journal
