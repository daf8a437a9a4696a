// The days a report covers: one day, a week, or a range of days.
#pragma once

#include <string>

#include "core/error.h"
#include "core/timefmt.h"

namespace tavrick::journal {

struct Span {
    core::CivilDate first;
    core::CivilDate last;
};

// Weekdays numbered as ISO 8601 does: 1 Monday ... 7 Sunday.
inline constexpr unsigned kMonday = 1;
inline constexpr unsigned kSunday = 7;

// The seven days holding day, starting on firstWeekday (1..7; anything else counts as Monday).
Span weekOf(const core::CivilDate& day, unsigned firstWeekday = kMonday);

// The first day of the week (1..7) in a POSIX locale name ("zh_TW.UTF-8", "de_DE@euro", "en_US"), from
// the CLDR region data: Sunday in the US and Taiwan, Monday in Germany and China, Saturday in Egypt.
// Monday (ISO 8601) for "", "C" and "POSIX".
unsigned firstWeekdayOf(const std::string& posixLocale);

// The user's first day of the week, one rule for the app and the recorder: the locale of dates and
// times (LC_ALL, else LC_TIME, else LANG, as the C library reads them).
unsigned userFirstWeekday();

// "monday".."sunday" (any case, or their first three letters) as 1..7; 0 for anything else.
unsigned weekdayNamed(const std::string& name);

// Days from first to last, both counted; 0 when last comes before first.
int spanDays(const core::CivilDate& first, const core::CivilDate& last);

// The longest range a report may cover.
inline constexpr int kMaxSpanDays = 366;

// Reads first and last (YYYY-MM-DD) and checks their order and length.
core::Result<Span> parseSpan(const std::string& first, const std::string& last);

}  // namespace tavrick::journal
