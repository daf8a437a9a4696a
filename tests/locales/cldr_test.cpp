// Autonyms and "yMMMd" dates from CLDR through ICU.
#include <unicode/timezone.h>

#include <memory>

#include <gtest/gtest.h>

#include "locale_scope.h"
#include "locales/locale.h"

namespace tavrick::locales {
namespace {

// Compares the exact strings from autonym, formatDate and formatDayRange with literals, so a
// change in the locale data shows up here as well as a change in the code. The tables pass the
// locale explicitly; only the last check of the date test goes through the process-wide one. An
// empty tag gives an empty autonym, not a fallback name.
TEST(Autonym, EachLocaleInItsOwnLanguage) {
    EXPECT_EQ(autonym("en"), "English");
    EXPECT_EQ(autonym("zh-Hans"), "简体中文");
    EXPECT_EQ(autonym("zh-Hant"), "繁體中文");
    EXPECT_EQ(autonym(""), "");
}

TEST(FormatDate, YearAbbreviatedMonthDayInTheLocalesOrder) {
    // The fields are formatted as given, whatever the machine's zone (here west of Greenwich).
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    // Honolulu is ten hours behind UTC, so midnight UTC on March 14 is still 14:00 on March 13
    // there. Formatting in the default zone would print "Mar 13, 2025".
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Pacific/Honolulu"));
    struct Case {
        core::CivilDate day;
        const char* locale;
        const char* want;
    } cases[] = {
        {{2025, 3, 14}, "en", "Mar 14, 2025"},
        {{2025, 3, 14}, "zh-Hans", "2025年3月14日"},
        {{2025, 3, 14}, "zh-Hant", "2025年3月14日"},
        {{2024, 12, 31}, "en", "Dec 31, 2024"},
        {{2024, 2, 29}, "zh-Hans", "2024年2月29日"},
        {{1969, 12, 31}, "en", "Dec 31, 1969"},  // before the epoch
        {{1500, 3, 1}, "en", "Mar 1, 1500"},     // no Julian calendar before 1582
    };
    for (const auto& tc : cases) EXPECT_EQ(formatDate(tc.day, tc.locale), tc.want) << tc.locale;
    // The default zone belongs to the whole process, so later tests would otherwise run on
    // Honolulu time. setDefault copies its argument, and saved still frees its own object.
    icu::TimeZone::setDefault(*saved);

    test::LocaleScope scope("zh-Hant");
    EXPECT_EQ(formatDate({2025, 3, 5}), "2025年3月5日") << "defaults to the current locale";
}

}  // namespace
TEST(FormatDayRange, TheLocalesIntervalFormAcrossMonthsAndYears) {
    struct Case {
        core::CivilDate first, last;
        const char* locale;
        const char* want;
    } cases[] = {
        {{2026, 3, 10}, {2026, 3, 16}, "en", "Mar 10\u2009–\u200916, 2026"},  // thin spaces around the dash
        {{2026, 3, 30}, {2026, 4, 5}, "en", "Mar 30\u2009–\u2009Apr 5, 2026"},
        {{2025, 12, 29}, {2026, 1, 4}, "en", "Dec 29, 2025\u2009–\u2009Jan 4, 2026"},
        {{2026, 3, 10}, {2026, 3, 16}, "zh-Hans", "2026年3月10日至16日"},
        {{2026, 3, 10}, {2026, 3, 16}, "zh-Hant", "2026年3月10日至16日"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDayRange(c.first, c.last, c.locale), c.want) << c.locale;
}

}  // namespace tavrick::locales
