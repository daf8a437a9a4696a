/*
 * Does the calendar arithmetic for report ranges: the week around a day, the length of a range and
 * the check of its two ends. Dates are turned into day counts and shifted or subtracted there, so
 * month and year ends need no special handling. The first weekday comes from the locale variables
 * through ICU, in the 1 to 7 numbering that weekOf() takes.
 */
#include "journal/recap_span.h"

#include <cstdlib>
#include <memory>

#include <date/date.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>

#include "core/text.h"

namespace tavrick::journal {

namespace {

date::sys_days days(const core::CivilDate& d) {
    return date::sys_days(date::year(d.year) / date::month(d.month) / date::day(d.day));
}

core::CivilDate civil(date::sys_days t) {
    date::year_month_day ymd(t);
    return {int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())};
}

}  // namespace

Span weekOf(const core::CivilDate& day, unsigned firstWeekday) {
    if (firstWeekday < kMonday || firstWeekday > kSunday) firstWeekday = kMonday;
    auto t = days(day);
    unsigned iso = date::weekday(t).iso_encoding();
    // Days since the week began; adding 7 keeps the unsigned difference from wrapping. Wednesday
    // (3) in a week from Sunday (7) gives (3 + 7 - 7) % 7 = 3 days back.
    auto back = date::days((iso + 7 - firstWeekday) % 7);
    return {civil(t - back), civil(t - back + date::days(6))};
}

unsigned firstWeekdayOf(const std::string& posixLocale) {
    // "ll_CC.codeset@modifier": ICU wants "ll_CC".
    std::string name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return kMonday;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(icu::Locale(name.c_str()), status));
    if (U_FAILURE(status) || !cal) return kMonday;
    // Monday is 2 in ICU and becomes 1, Saturday 7 becomes 6; Sunday would become 0, so it is
    // mapped to 7 by itself.
    UCalendarDaysOfWeek first = cal->getFirstDayOfWeek(status);
    if (U_FAILURE(status)) return kMonday;
    // ICU counts from Sunday = 1.
    return first == UCAL_SUNDAY ? kSunday : static_cast<unsigned>(first) - 1;
}

unsigned userFirstWeekday() {
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        // The first non-empty variable decides alone: LC_ALL=C gives Monday whatever LANG says.
        if (const char* v = std::getenv(var); v && *v) return firstWeekdayOf(v);
    }
    return kMonday;
}

unsigned weekdayNamed(const std::string& text) {
    static const char* names[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    const std::string n = core::toLower(text);
    for (unsigned i = 0; i < 7; ++i) {
        const std::string full = names[i];
        if (n == full || n == full.substr(0, 3)) return i + 1;
    }
    return 0;
}

int spanDays(const core::CivilDate& first, const core::CivilDate& last) {
    auto n = (days(last) - days(first)).count();
    return n < 0 ? 0 : int(n) + 1;
}

core::Result<Span> parseSpan(const std::string& first, const std::string& last) {
    auto a = core::parseDate(first);
    auto b = core::parseDate(last);
    if (!a || !b) return core::Error("date must be YYYY-MM-DD");
    int n = spanDays(*a, *b);
    // A single day counts as 1, so 0 can only mean that the ends are reversed.
    if (n == 0) return core::Error("the first day must not be after the last");
    if (n > kMaxSpanDays) return core::Error("a report covers at most 366 days");
    return Span{*a, *b};
}

}  // namespace tavrick::journal
