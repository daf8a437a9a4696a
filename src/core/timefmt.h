// The text forms of instants and calendar days used in the database and documents.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"

namespace tavrick::core {

// Entry instants: YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ, always nine fraction digits.
std::string formatEntryInstant(TimePoint t);

// RFC 3339 with up to nine fraction digits, trailing zeros (and a bare point) dropped.
// offset zero writes "Z"; otherwise "+HH:MM" / "-HH:MM" and the local wall time.
std::string formatInstant(TimePoint t, std::chrono::seconds offset = std::chrono::seconds{0});

// Reads RFC 3339 ("T" separator, optional fraction up to nine digits, "Z" or ±HH:MM).
// TimePoint counts nanoseconds, so only the years kFirstYear to kLastYear are accepted.
Result<TimePoint> parseInstant(std::string_view text);

struct CivilDate {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
};

// The years whose days and instants fit a TimePoint.
inline constexpr int kFirstYear = 1678;
inline constexpr int kLastYear = 2261;

// Reads exactly YYYY-MM-DD (a real calendar day of the years above); the error names what went wrong.
Result<CivilDate> parseDate(std::string_view text);
std::string formatDate(const CivilDate& d);

// The calendar day after d (across month and year ends).
CivilDate nextDay(const CivilDate& d);

}  // namespace tavrick::core
