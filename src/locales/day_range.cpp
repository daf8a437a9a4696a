// The span of a report over several days in the locale's own interval form: "Mar 10 – 16, 2026",
// "2026年3月10日至16日".
#include <unicode/dtitvfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <mutex>

#include <date/date.h>

#include "locales/locale.h"

namespace tavrick::locales {

namespace {

UDate when(const core::CivilDate& day) {
    const auto days = date::sys_days{date::year{day.year} / date::month{day.month} / date::day{day.day}};
    return static_cast<UDate>(days.time_since_epoch().count()) * U_MILLIS_PER_DAY;
}

}  // namespace

std::string formatDayRange(const core::CivilDate& first, const core::CivilDate& last, const std::string& locale) {
    // An interval formatter is costly to make and not safe to share between threads: one per locale,
    // used under a lock.
    static std::mutex mu;
    static std::map<std::string, std::unique_ptr<icu::DateIntervalFormat>> formatters;
    const std::string fallback = formatDate(first, locale) + " – " + formatDate(last, locale);

    std::lock_guard lock(mu);
    auto& formatter = formatters[locale];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        UErrorCode tagStatus = U_ZERO_ERROR;
        icu::Locale loc = icu::Locale::forLanguageTag(locale, tagStatus);
        if (U_FAILURE(tagStatus)) loc = icu::Locale::getRoot();
        formatter.reset(icu::DateIntervalFormat::createInstance(icu::UnicodeString("yMMMd"), loc, status));
        if (U_FAILURE(status) || !formatter) {
            formatter.reset();
            return fallback;
        }
        // The fields are already local days: formatted in GMT.
        formatter->setTimeZone(*icu::TimeZone::getGMT());
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::DateInterval interval(when(first), when(last));
    icu::FieldPosition pos(icu::FieldPosition::DONT_CARE);
    icu::UnicodeString text;
    formatter->format(&interval, text, pos, status);
    if (U_FAILURE(status)) return fallback;
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace tavrick::locales
