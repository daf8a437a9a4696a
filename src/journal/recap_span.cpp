#include "journal/recap_span.h"

#include <date/date.h>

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
    auto back = date::days((iso + 7 - firstWeekday) % 7);
    return {civil(t - back), civil(t - back + date::days(6))};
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
    if (n == 0) return core::Error("the first day must not be after the last");
    if (n > kMaxSpanDays) return core::Error("a report covers at most 366 days");
    return Span{*a, *b};
}

}  // namespace tavrick::journal
