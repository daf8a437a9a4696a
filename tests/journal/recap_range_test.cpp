// Reports over several days: spans, range sources with the saved dailies, the first_date column
// (its migration, saves, export and backup) and the outline draft.
#include <sqlite3.h>

#include "journal/recap_outline.h"
#include "journal/recap_span.h"
#include "recap_fixture.h"
#include "support/temp_dir.h"

namespace tavrick::journal {
namespace {

std::string text(const Span& s) { return core::formatDate(s.first) + ".." + core::formatDate(s.last); }
core::CivilDate day(const char* d) { return *core::parseDate(d); }

// A week starts on the nearest chosen weekday at or before the day. With Sunday weeks, Saturday
// 2026-03-14 goes back six days to 03-08, while Sunday 03-15 stays where it is. The number 6 is
// Saturday, and 0, which names no weekday, falls back to Monday.
TEST(RecapSpan, WeeksStartOnTheChosenDay) {
    struct Case {
        const char* day;
        unsigned first;
        const char* want;
    } cases[] = {
        {"2026-03-10", kMonday, "2026-03-09..2026-03-15"},  // a Tuesday
        {"2026-03-09", kMonday, "2026-03-09..2026-03-15"},  // the Monday itself
        {"2026-03-15", kMonday, "2026-03-09..2026-03-15"},  // the Sunday that ends it
        {"2026-03-15", kSunday, "2026-03-15..2026-03-21"},  // a Sunday starts a Sunday week
        {"2026-03-14", kSunday, "2026-03-08..2026-03-14"},
        {"2026-03-14", 6, "2026-03-14..2026-03-20"},        // Saturday weeks
        {"2026-01-01", kMonday, "2025-12-29..2026-01-04"},  // across the year's end
        {"2024-02-29", kMonday, "2024-02-26..2024-03-03"},  // a leap day
        {"2026-03-10", 0, "2026-03-09..2026-03-15"},        // out of range: Monday
    };
    for (const auto& c : cases) EXPECT_EQ(text(weekOf(day(c.day), c.first)), c.want) << c.day << " " << c.first;

    // Both ends count, so 9 to 15 March is 7 days and a day to itself is 1. A last day just before
    // the first gives 0, and parseSpan refuses such a pair below.
    EXPECT_EQ(spanDays(day("2026-03-09"), day("2026-03-15")), 7);
    EXPECT_EQ(spanDays(day("2026-03-09"), day("2026-03-09")), 1);
    EXPECT_EQ(spanDays(day("2026-03-10"), day("2026-03-09")), 0);
    EXPECT_EQ(parseSpan("2026-03-10", "2026-03-09").error().message(), "the first day must not be after the last");
    EXPECT_EQ(parseSpan("2026-3-1", "2026-03-09").error().message(), "date must be YYYY-MM-DD");
    // The limit counts both ends too: 2025 has 365 days, so 2026-01-01 is the 366th and the day
    // after it is one too many.
    EXPECT_TRUE(parseSpan("2025-01-01", "2026-01-01").ok());  // 366 days
    EXPECT_EQ(parseSpan("2025-01-01", "2026-01-02").error().message(), "a report covers at most 366 days");
}

// The first day of a week from the locale (the app's and the recorder's one rule), and the days a
// user may name instead.
TEST(RecapSpan, TheLocalesFirstDayOfTheWeek) {
    // The territory decides, not the language: en_US and en_GB differ. A codeset such as .utf8 or
    // a modifier such as @euro has no effect, and a locale without a territory (C, POSIX, empty)
    // gives Monday.
    struct Case {
        const char* locale;
        unsigned want;
    } cases[] = {
        {"en_US.UTF-8", kSunday}, {"zh_TW.UTF-8", kSunday}, {"zh_CN.UTF-8", kMonday}, {"de_DE@euro", kMonday},
        {"en_GB", kMonday},       {"pt_BR.utf8", kSunday},  {"ar_EG.UTF-8", 6},       {"C", kMonday},
        {"C.UTF-8", kMonday},     {"POSIX", kMonday},       {"", kMonday},
    };
    for (const auto& c : cases) EXPECT_EQ(firstWeekdayOf(c.locale), c.want) << c.locale;

    struct Env {
        const char *all, *time, *lang;
        unsigned want;
    } envs[] = {
        {"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", kSunday},  // LC_ALL wins
        {nullptr, "en_US.UTF-8", "de_DE.UTF-8", kSunday},        // then the time category
        {nullptr, nullptr, "en_US.UTF-8", kSunday},
        {"", "", "zh_TW.UTF-8", kSunday},                        // empty counts as unset
        {nullptr, nullptr, nullptr, kMonday},
    };
    for (const auto& e : envs) {
        // All three are set for each row, the null ones included, and hold until the iteration
        // ends. Leaving one out would let the locale of the machine running the test decide.
        test::ScopedEnv all("LC_ALL", e.all), time("LC_TIME", e.time), lang("LANG", e.lang);
        EXPECT_EQ(userFirstWeekday(), e.want) << (e.all ? e.all : "-") << " " << (e.time ? e.time : "-");
    }

    // Names match in full or by their first three letters, in either case. What is not recognized,
    // such as two letters or a digit, gives 0, the value that weekOf turns into Monday.
    EXPECT_EQ(weekdayNamed("monday"), kMonday);
    EXPECT_EQ(weekdayNamed("Sunday"), kSunday);
    EXPECT_EQ(weekdayNamed("SAT"), 6u);
    EXPECT_EQ(weekdayNamed("wed"), 3u);
    EXPECT_EQ(weekdayNamed("mo"), 0u);
    EXPECT_EQ(weekdayNamed("7"), 0u);
    EXPECT_EQ(weekdayNamed(""), 0u);
}

class RangeTest : public RecapStoreTest {
protected:
    std::vector<std::string> titles(const std::string& first, const std::string& last, const std::string& zone,
                                    const std::string& tag = "", bool includeOpen = false) {
        return listed(store->RangeSources(first, last, zone, tag, includeOpen),
                      [](const RecapSource& s) { return s.Kind + ":" + s.Title; });
    }

    // Saves a report for the day date as if at instant; a first day before date makes it a range.
    // The empty ID makes each call a new row, so two calls for one day leave two reports.
    Recap saveDaily(const char* date, const char* instant, const char* markdown, const char* first = "") {
        core::ScopedClock clock(*core::parseInstant(instant));
        // The single source is there because SaveRecap refuses a report without sources. The two
        // empty strings after it are the times of saving, which the store fills in.
        Recap r{"", date, "UTC", "en", "gpt-5", markdown, {{"note", "E1", "t", "", "", {}, ""}}, "", "", first};
        auto s = store->SaveRecap(r);
        EXPECT_TRUE(s.ok()) << s.error().message();
        return s.ok() ? *s : Recap{};
    }

    // The first_date column of the recap, raw: "NULL" for a database NULL.
    std::string firstDateColumn(const std::string& path, const std::string& id) {
        // A separate connection reads the column directly, since the store shows a NULL as an
        // empty FirstDate and would hide the difference. Taking a path lets it read a backup file
        // as well.
        test::RecorderConn raw(path);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw.handle(), "SELECT first_date FROM recaps WHERE id=?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        // Stays when no row has the id, so an absent report is not mistaken for one with a NULL
        // first day.
        std::string out = "missing";
        if (sqlite3_step(st) == SQLITE_ROW) {
            auto* p = sqlite3_column_text(st, 0);
            // SQLite gives a null pointer for NULL, and building a string from that would be
            // undefined. The text must be copied before the finalize below, which ends the life of
            // the pointer.
            out = p ? reinterpret_cast<const char*>(p) : "NULL";
        }
        sqlite3_finalize(st);
        return out;
    }
};

TEST_F(RangeTest, WeekAcrossADaylightSavingChangeInANamedZone) {
    // Mon 2025-03-03 .. Sun 2025-03-09 in New York: EST at the start (05:00Z), EDT at the end, so the
    // week ends at 2025-03-10T04:00Z and is 167 hours long.
    addEntry("e0", "2025-03-03T04:59:59.999999999Z", "[]", "note", "Sunday before");
    addEntry("e1", "2025-03-03T05:00:00.000000000Z", "[]", "note", "Monday midnight");
    addEntry("e2", "2025-03-10T03:59:59.999999999Z", "[]", "note", "Sunday late");
    // A fixed 168 hours from Monday's start would end at 05:00Z and take this entry in; the end
    // has to be worked out as a local midnight of its own.
    addEntry("e3", "2025-03-10T04:00:00.000000000Z", "[]", "note", "next Monday");
    todoAt("2025-02-01T00:00:00Z", "done on Sunday", "2025-03-10T03:30:00Z");
    todoAt("2025-02-01T00:00:01Z", "done next Monday", "2025-03-10T04:00:00Z");
    auto week = weekOf(day("2025-03-05"));
    EXPECT_EQ(titles(core::formatDate(week.first), core::formatDate(week.last), "America/New_York"),
              (std::vector<std::string>{"note:Monday midnight", "note:Sunday late", "todo:done on Sunday"}));

    // Europe/Berlin falls back on Sun 2025-10-26: the week is [2025-10-19T22:00Z, 2025-10-26T23:00Z).
    addEntry("b0", "2025-10-19T21:59:59.000000000Z", "[]", "note", "before Berlin week");
    addEntry("b1", "2025-10-19T22:00:00.000000000Z", "[]", "note", "Berlin Monday");
    // This week has 169 hours. Counting 168 from its start would end it at 22:00Z and lose this
    // entry, which is 23:59:59 on Sunday in Berlin.
    addEntry("b2", "2025-10-26T22:59:59.000000000Z", "[]", "note", "Berlin Sunday late");
    addEntry("b3", "2025-10-26T23:00:00.000000000Z", "[]", "note", "after Berlin week");
    EXPECT_EQ(titles("2025-10-20", "2025-10-26", "Europe/Berlin"),
              (std::vector<std::string>{"note:Berlin Monday", "note:Berlin Sunday late"}));
}

TEST_F(RangeTest, RangeInANegativeOffsetZone) {
    // 2025-01-01 .. 2025-01-03 in -03:30 is [2025-01-01T03:30Z, 2025-01-04T03:30Z).
    addEntry("e0", "2025-01-01T03:29:59.999999999Z", "[]", "note", "the 31st, late");
    addEntry("e1", "2025-01-01T03:30:00.000000000Z", "[]", "note", "the 1st, midnight");
    addEntry("e2", "2025-01-04T03:29:59.999999999Z", "[]", "note", "the 3rd, late");
    addEntry("e3", "2025-01-04T03:30:00.000000000Z", "[]", "note", "the 4th, midnight");
    todoAt("2024-12-01T00:00:00Z", "open, made before");
    todoAt("2025-01-04T03:30:00Z", "open, made after");
    todoAt("2024-12-01T00:00:01Z", "closed since the range", "2025-01-04T03:30:00Z");
    EXPECT_EQ(titles("2025-01-01", "2025-01-03", "-03:30"),
              (std::vector<std::string>{"note:the 1st, midnight", "note:the 3rd, late"}));
    EXPECT_EQ(titles("2025-01-01", "2025-01-03", "-03:30", "", true),
              (std::vector<std::string>{"note:the 1st, midnight", "note:the 3rd, late", "todo:open, made before",
                                        "todo:closed since the range"}));
}

TEST_F(RangeTest, SavedDailiesAreSourcesOfTheirOwn) {
    addEntry("e1", "2025-01-07T10:00:00.000000000Z", R"(["api"])", "release", "v2");
    todoAt("2025-01-06T10:00:00Z", "done in the week", "2025-01-08T10:00:00Z");
    saveDaily("2025-01-05", "2025-01-05T20:00:00Z", "# the Sunday before");
    saveDaily("2025-01-07", "2025-01-07T20:00:00Z", "# Tuesday, first save");
    auto tuesday = saveDaily("2025-01-07", "2025-01-07T21:00:00Z", "# Tuesday, saved again");
    auto monday = saveDaily("2025-01-06", "2025-01-06T20:00:00Z", "# Monday");
    saveDaily("2025-01-12", "2025-01-12T20:00:00Z", "# Sunday");
    saveDaily("2025-01-13", "2025-01-13T20:00:00Z", "# the Monday after");
    // Its last day, the 8th, is inside the week, but the first day makes it a range. The 8th has
    // no daily, so a query that took this report for one would show an extra recap:2025-01-08.
    saveDaily("2025-01-08", "2025-01-13T20:00:00Z", "# an earlier week report", "2025-01-06");

    auto got = store->RangeSources("2025-01-06", "2025-01-12", "UTC", "", false);
    ASSERT_TRUE(got.ok()) << got.error().message();
    std::vector<std::string> kinds;
    for (const auto& s : *got) kinds.push_back(s.Kind + ":" + s.Title);
    // Entries, todos, then one daily per day (the latest save), oldest day first; ranges are not dailies.
    EXPECT_EQ(kinds, (std::vector<std::string>{"release:v2", "todo:done in the week", "recap:2025-01-06",
                                               "recap:2025-01-07", "recap:2025-01-12"}));
    EXPECT_EQ((*got)[2], (RecapSource{"recap", monday.ID, "2025-01-06", "# Monday", "", {}, "", "2025-01-06"}));
    EXPECT_EQ((*got)[3].ID, tuesday.ID);
    EXPECT_EQ((*got)[3].Details, "# Tuesday, saved again");

    // A tag filter keeps the dailies out (they cover every tag); one day is the daily selection.
    EXPECT_EQ(titles("2025-01-06", "2025-01-12", "UTC", "API"), (std::vector<std::string>{"release:v2"}));
    EXPECT_EQ(titles("2025-01-07", "2025-01-07", "UTC"), (std::vector<std::string>{"release:v2"}));
    EXPECT_EQ(*store->RangeSources("2025-01-07", "2025-01-07", "UTC", "", true),
              *store->RecapSources("2025-01-07", "UTC", "", true));
}

// Over several days each item names its day in the range's zone (not UTC's): an entry's, a todo's
// completion, a daily's date; an open todo none. A single day names none.
TEST_F(RangeTest, ItemsOfARangeCarryTheirDayInTheZone) {
    // 2025-01-01 .. 2025-01-03 in -03:30 is [2025-01-01T03:30Z, 2025-01-04T03:30Z).
    addEntry("e1", "2025-01-02T02:00:00.000000000Z", "[]", "note", "late on the 1st");
    addEntry("e2", "2025-01-02T03:30:00.000000000Z", "[]", "note", "first thing on the 2nd");
    todoAt("2024-12-01T00:00:00Z", "done late on the 2nd", "2025-01-03T03:00:00Z");
    todoAt("2024-12-01T00:00:01Z", "open at the end", "2025-01-05T00:00:00Z");
    // Saved under UTC while the range is asked for in -03:30: a daily is picked by its date,
    // whatever zone it was written in.
    saveDaily("2025-01-03", "2025-01-03T20:00:00Z", "# Friday");
    auto days = [](const core::Result<std::vector<RecapSource>>& got) {
        return listed(got, [](const RecapSource& s) { return s.Title + "@" + s.Day; });
    };
    EXPECT_EQ(days(store->RangeSources("2025-01-01", "2025-01-03", "-03:30", "", true)),
              (std::vector<std::string>{"late on the 1st@2025-01-01", "first thing on the 2nd@2025-01-02",
                                        "done late on the 2nd@2025-01-02", "open at the end@",
                                        "2025-01-03@2025-01-03"}));
    // The window of the 2nd starts at 03:30Z, so the entry of 02:00Z, which is 22:30 on the 1st
    // there, drops out.
    EXPECT_EQ(days(store->RecapSources("2025-01-02", "-03:30", "", true)),
              (std::vector<std::string>{"first thing on the 2nd@", "done late on the 2nd@", "open at the end@"}));
    EXPECT_EQ(toJSON(RecapSource{"note", "E", "t", "", "", {}, "", "2025-01-02"}).dump(),
              R"({"kind":"note","id":"E","title":"t","tags":[],"day":"2025-01-02"})");
    auto back = decodeSources(R"([{"kind":"note","id":"E","title":"t","tags":[],"day":"2025-01-02"}])");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->front().Day, "2025-01-02");
}

TEST_F(RangeTest, RangeSelectionErrors) {
    // The exact messages also pin the order of the checks: the span to 2262-01-07 is far over 366
    // days, yet the date is refused first. That date is well formed but later than is accepted,
    // and it gets the message for a bad form.
    struct Case {
        const char* first;
        const char* last;
        const char* zone;
        std::string error;
    } cases[] = {
        {"2025-01-01", "2025-01-07", " ", "recap timezone is required"},
        {"2025-01-01", "2025-01-07", "Mars/Base", "invalid timezone \"Mars/Base\": unknown time zone Mars/Base"},
        {"2025-1-1", "2025-01-07", "UTC", "date must be YYYY-MM-DD"},
        {"2025-01-01", "2262-01-07", "UTC", "date must be YYYY-MM-DD"},
        {"2025-01-08", "2025-01-07", "UTC", "the first day must not be after the last"},
        {"2025-01-01", "2026-01-02", "UTC", "a report covers at most 366 days"},
    };
    for (const auto& c : cases) {
        auto got = store->RangeSources(c.first, c.last, c.zone, "", false);
        ASSERT_FALSE(got.ok()) << c.error;
        EXPECT_EQ(got.error().message(), c.error);
    }
}

TEST_F(RangeTest, SaveKeepsTheFirstDayAndOneDayStaysNull) {
    // A first day before the last is kept; one equal to it counts as none given. Both of the
    // latter are stored as NULL, so a one-day report has a single form in the database.
    auto week = saveDaily("2025-01-12", "2025-01-13T08:00:00Z", "# Week", "2025-01-06");
    auto oneDay = saveDaily("2025-01-12", "2025-01-13T09:00:00Z", "# Day", "2025-01-12");
    auto plain = saveDaily("2025-01-11", "2025-01-13T10:00:00Z", "# Plain");
    EXPECT_EQ(week.FirstDate, "2025-01-06");
    EXPECT_EQ(oneDay.FirstDate, "");
    EXPECT_EQ(firstDateColumn(store->Path(), week.ID), "2025-01-06");
    EXPECT_EQ(firstDateColumn(store->Path(), oneDay.ID), "NULL");
    EXPECT_EQ(firstDateColumn(store->Path(), plain.ID), "NULL");

    auto all = store->Recaps();
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[1], week);  // ordered by the last day, then the latest save
    EXPECT_TRUE((*all)[1].isRange());
    EXPECT_FALSE((*all)[0].isRange());

    // An update changes the text only; the span stays as first saved.
    Recap edit = week;
    edit.Markdown = "# Week, edited";
    // The edit carries the ID of the saved report, which makes it an update. The changed first day
    // is ignored without an error, so a span cannot be moved by saving again.
    edit.FirstDate = "2025-01-01";
    ASSERT_TRUE(store->SaveRecap(edit).ok());
    EXPECT_EQ(firstDateColumn(store->Path(), week.ID), "2025-01-06");

    // The first element names std::pair because bare braces give the loop's list no type to
    // deduce. With the last day at 2025-01-12, the first days are one day late, badly formed, and
    // so early that the span is 378 days.
    for (auto [first, error] : {std::pair{"2025-01-13", "the first day must not be after the last"},
                                {"2025-1-6", "date must be YYYY-MM-DD"},
                                {"2024-01-01", "a report covers at most 366 days"}}) {
        Recap r{"", "2025-01-12", "UTC", "en", "m", "# x", {{"note", "E1", "t", "", "", {}, ""}}, "", "", first};
        auto s = store->SaveRecap(r);
        ASSERT_FALSE(s.ok()) << first;
        EXPECT_EQ(s.error().message(), error);
    }
    EXPECT_EQ(store->Recaps()->size(), 3u);
}

// The recaps table as the first release made it, with one row it saved.
void writeOldDatabase(const std::string& path) {
    // The table must stay without first_date: opening this file is what makes the store add the
    // column, and a column already here would leave the migration untested.
    test::RecorderConn raw(path);
    raw.exec(R"(CREATE TABLE recaps (
    id TEXT PRIMARY KEY,
    date TEXT NOT NULL,
    timezone TEXT NOT NULL,
    language TEXT NOT NULL,
    model TEXT NOT NULL,
    markdown TEXT NOT NULL,
    sources TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX recaps_date ON recaps(date DESC, updated_at DESC);
INSERT INTO recaps VALUES ('OLDRECAPAAAAAAAAAAAAAAAAAA','2025-01-02','+08:00','zh-Hans','gpt-5','# 旧',
  '[{"kind":"note","id":"E1","title":"t","tags":[]}]','2025-01-02T10:00:00Z','2025-01-02T11:00:00Z');)");
}

// The rows as the earlier app reads them: its own column list, unchanged.
std::vector<std::string> oldAppRows(const std::string& path) {
    // Naming the nine columns, rather than *, keeps a row's text the same when the table gains a
    // column, so rows read before and after the migration can be compared. The id settles ties in
    // the order.
    test::RecorderConn raw(path);
    sqlite3_stmt* st = nullptr;
    std::vector<std::string> out;
    if (sqlite3_prepare_v2(raw.handle(),
                           "SELECT id,date,timezone,language,model,markdown,sources,created_at,updated_at FROM recaps "
                           "ORDER BY date DESC,updated_at DESC,id DESC",
                           -1, &st, nullptr) != SQLITE_OK) {
        return {std::string("prepare failed: ") + sqlite3_errmsg(raw.handle())};
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        // The count must match the select list. A NULL column would give a null pointer here, so
        // the rows need all nine values.
        for (int i = 0; i < 9; ++i) row += std::string(i ? "|" : "") + reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
}

TEST(RecapMigration, AnOlderDatabaseGainsTheColumnAndStillReadsTheOldWay) {
    test::TempDir dir;
    const std::string path = dir.file("old.db");
    writeOldDatabase(path);
    // Read before the first Store::Open, which changes the table; afterwards there would be
    // nothing unmigrated to compare with.
    const auto before = oldAppRows(path);
    ASSERT_EQ(before.size(), 1u);

    {
        auto s = Store::Open(path);
        ASSERT_TRUE(s.ok()) << s.error().message();
        auto all = (*s)->Recaps();
        ASSERT_TRUE(all.ok()) << all.error().message();
        ASSERT_EQ(all->size(), 1u);
        EXPECT_EQ((*all)[0].FirstDate, "");
        EXPECT_EQ((*all)[0].Markdown, "# 旧");
        EXPECT_EQ((*all)[0].CreatedAt, "2025-01-02T10:00:00Z");
        Recap week{"", "2025-01-12", "UTC", "en", "m", "# Week", {{"note", "E1", "t", "", "", {}, ""}}, "", "", "2025-01-06"};
        ASSERT_TRUE((*s)->SaveRecap(week).ok());
    }
    // A second open finds the column and changes nothing.
    ASSERT_TRUE(Store::Open(path).ok());

    auto after = oldAppRows(path);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1], before[0]);  // the old row, byte for byte
    EXPECT_NE(after[0].find("|2025-01-12|UTC|en|m|# Week|"), std::string::npos);
    // The earlier app's own save still works on the migrated table, and reads back as one day.
    test::RecorderConn raw(path);
    // Leaves first_date out of its column list, which works as long as the column may be NULL or
    // has a default.
    raw.exec("INSERT INTO recaps (id,date,timezone,language,model,markdown,sources,created_at,updated_at) VALUES "
             "('OLDAPPSAVEAAAAAAAAAAAAAAAA','2025-01-03','UTC','en','m','# x','[]','2025-01-03T00:00:00Z',"
             "'2025-01-03T00:00:00Z')");
    auto s = Store::Open(path);
    ASSERT_TRUE(s.ok());
    auto all = (*s)->Recaps();
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[1].ID, "OLDAPPSAVEAAAAAAAAAAAAAAAA");
    EXPECT_EQ((*all)[1].FirstDate, "");
}

TEST_F(RangeTest, ExportAndBackupCarryTheFirstDay) {
    auto week = saveDaily("2025-01-12", "2025-01-13T08:00:00Z", "# Week", "2025-01-06");
    auto day = saveDaily("2025-01-11", "2025-01-11T08:00:00Z", "# Day");
    const std::string json = dir.file("export.json");
    ASSERT_TRUE(store->ExportJSON(json).ok());
    const std::string doc = test::readFile(json);
    // The match includes the line breaks and indentation, so it fixes the layout of the export and
    // the place of first_date right after date. A report of one day, below, keeps the key with
    // null.
    EXPECT_NE(doc.find("\"id\": \"" + week.ID + "\",\n      \"date\": \"2025-01-12\",\n      \"first_date\": \"2025-01-06\",\n"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("\"id\": \"" + day.ID + "\",\n      \"date\": \"2025-01-11\",\n      \"first_date\": null,\n"),
              std::string::npos)
        << doc;
    EXPECT_EQ(doc, exportDocument(*store->ExportData()));

    const std::string backup = dir.file("backup.db");
    ASSERT_TRUE(store->Backup(backup).ok());
    // firstDateColumn reads the copy's file before a Store opens it and could migrate it, so the
    // column and its NULL come from the backup itself.
    EXPECT_EQ(firstDateColumn(backup, week.ID), "2025-01-06");
    EXPECT_EQ(firstDateColumn(backup, day.ID), "NULL");
    auto copy = Store::Open(backup);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(*(*copy)->Recaps(), *store->Recaps());
}

// Over several days the outline goes day by day, in the order of the days: the sections of the daily
// saved for a day (its title left out, its headings below the day's, code left alone), then the day's
// items in their sections; the items without a day (open todos) after the days.
TEST(RecapOutline, ARangeGoesDayByDayWithTheDailiesSections) {
    // The sources are out of day order, and the note comes before the decision of the same day, so
    // neither the days nor the sections can simply follow the input. The daily of the 10th holds
    // nothing but a line break.
    const std::vector<RecapSource> sources = {
        {"note", "1", "Read the design notes", "", "tavrick", {}, "", "2026-03-11"},
        {"todo", "2", "Write the migration", "", "", {"db"}, "done", "2026-03-12"},
        {"decision", "3", "Keep SQLite", "", "", {}, "", "2026-03-11"},
        {"recap", "4", "2026-03-11",
         "# Daily report 2026-03-11\n\n## Completed\n\n- Parser merged\n\n```\n# not a heading\n```\n\n### Detail\n\nText",
         "", {}, "", "2026-03-11"},
        {"recap", "5", "2026-03-10", "\n", "", {}, "", "2026-03-10"},
        {"todo", "6", "Ask for a runner", "", "", {"ops"}, "open", ""},
    };
    Recap r{"", "2026-03-15", "UTC", "en", "", "", sources, "", "", "2026-03-09"};
    EXPECT_EQ(outline(r),
              "# Work report 2026-03-09 – 2026-03-15\n"
              "\n## 2026-03-11\n"
              "\n### Completed\n\n- Parser merged\n\n```\n# not a heading\n```\n\n#### Detail\n\nText\n"
              "\n### Decisions\n\n- Keep SQLite\n"
              "\n### Notes\n\n- Read the design notes (tavrick)\n"
              "\n## 2026-03-12\n"
              "\n### Completed\n\n- Write the migration #db\n"
              "\n## Follow-ups\n\n- Ask for a runner #ops\n");
}

// The outline's sections from a table of sources: where each kind goes, and what each bullet says.
TEST(RecapOutline, SectionsFromSources) {
    const std::vector<RecapSource> sources = {
        {"note", "1", "Read the\n  design notes", "", "tavrick", {}, ""},
        {"todo", "2", "Write the migration", "", "/x/tavrick", {"db"}, "done"},
        {"decision", "3", "Keep SQLite", "", "", {"arch", "db"}, ""},
        {"commit", "4", "fix(api): stop leaking", "body", "api", {"api"}, ""},
        {"blocker", "5", "CI runner down", "", "", {}, ""},
        {"todo", "6", "Ask for a runner", "", "", {"ops"}, "open"},
        {"release", "7", "v2.0", "", "tavrick", {}, ""},
        {"milestone", "8", "Beta", "", "", {}, ""},
        {"deployment", "9", "Prod", "", "", {}, ""},
        {"migration", "10", "Schema 2", "", "", {}, ""},
    };
    Recap r{"", "2026-03-15", "UTC", "en", "", "", sources, "", "", ""};
    // Sections come in a fixed order, while bullets inside one keep the order of the sources. The
    // line break in the note's title became one space, the commit's details are left out, and the
    // project is printed as given, path included. With no first day the sections stand directly
    // under the title.
    EXPECT_EQ(outline(r),
              "# Work report 2026-03-15\n"
              "\n## Completed\n\n"
              "- Write the migration (/x/tavrick) #db\n"
              "- fix(api): stop leaking (api) #api\n"
              "- v2.0 (tavrick)\n"
              "- Beta\n"
              "- Prod\n"
              "- Schema 2\n"
              "\n## Decisions\n\n"
              "- Keep SQLite #arch #db\n"
              "\n## Blockers\n\n"
              "- CI runner down\n"
              "\n## Notes\n\n"
              "- Read the design notes (tavrick)\n"
              "\n## Follow-ups\n\n"
              "- Ask for a runner #ops\n");
}

// Journal text goes into the outline as text: what would make Markdown structure of it is escaped, and
// nothing else, so the draft stays readable where it is plain.
TEST(RecapOutline, JournalTextIsEscapedWhereItWouldMakeStructure) {
    // Markers of headings, quotes and lists count where lineStart is true; the same "# " is left
    // alone otherwise. A list number needs a space or the end of the text after its dot: 1. and 3.
    // are escaped, 2025.1 is not. An underscore inside snake_case_name stays, but the one between
    // Chinese characters is escaped. An ampersand is escaped where an entity follows, so R&D
    // stays.
    struct Case {
        const char* text;
        bool lineStart;
        const char* want;
    } cases[] = {
        {"# of users doubled", true, "\\# of users doubled"},
        {"> quoted", true, "\\> quoted"},
        {"- dash", true, "\\- dash"},
        {"+ plus", true, "\\+ plus"},
        {"---", true, "\\---"},
        {"1. first", true, "1\\. first"},
        {"12) twelfth", true, "12\\) twelfth"},
        {"2025.1 shipped", true, "2025.1 shipped"},
        {"3.", true, "3\\."},
        {"*x* and **y**", true, "\\*x\\* and \\*\\*y\\*\\*"},
        {"_x_ snake_case_name", true, "\\_x\\_ snake_case_name"},
        {"[link](https://x.org) ![img](a.png)", true, "\\[link\\](https://x.org) !\\[img\\](a.png)"},
        {"<b>bold</b> <https://x.org>", true, "\\<b>bold\\</b> \\<https://x.org>"},
        {"`code` ~~gone~~", true, "\\`code\\` \\~\\~gone\\~\\~"},
        {"C:\\temp", true, "C:\\\\temp"},
        {"&amp; &#169; &#x41; R&D a & b", true, "\\&amp; \\&#169; \\&#x41; R&D a & b"},
        {"v1.2-beta #3 a+b a>b 1. x", true, "v1.2-beta #3 a+b a>b 1. x"},
        {"# not at a line's start", false, "# not at a line's start"},
        {"1. nor this", false, "1. nor this"},
        {"数据_迁移 *完成*", true, "数据\\_迁移 \\*完成\\*"},
    };
    for (const auto& c : cases) EXPECT_EQ(markdownLiteral(c.text, c.lineStart), c.want) << c.text;

    // In the outline: titles at the bullet's start, project and tags after it.
    Recap r{"", "2026-03-10", "UTC", "en", "", "",
            {{"note", "1", "# of users *doubled*", "", "a_b_", {"c++", "x*y"}, ""},
             {"todo", "2", "1. write <docs>", "", "", {}, "open"}},
            "", "", ""};
    // The outline adds the # of a tag itself, so that one is not escaped, but the tag's text is:
    // c++ stays and x*y gets a backslash. The project's inner underscore stays and its last one,
    // at the end of the word, is escaped.
    EXPECT_EQ(outline(r), "# Work report 2026-03-10\n"
                          "\n## Notes\n\n- \\# of users \\*doubled\\* (a_b\\_) #c++ #x\\*y\n"
                          "\n## Follow-ups\n\n- 1\\. write \\<docs>\n");
}

TEST(RecapOutline, LanguagesAndEmptySections) {
    const std::vector<RecapSource> sources = {{"todo", "1", "完成迁移", "", "", {}, "done"},
                                              {"todo", "2", "跟进", "", "", {}, "open"}};
    struct Case {
        const char* language;
        const char* want;
    } cases[] = {
        {"en", "# Work report 2026-03-10\n\n## Completed\n\n- 完成迁移\n\n## Follow-ups\n\n- 跟进\n"},
        {"zh-Hans", "# 工作报告 2026-03-10\n\n## 已完成\n\n- 完成迁移\n\n## 后续事项\n\n- 跟进\n"},
        {"zh-Hant", "# 工作報告 2026-03-10\n\n## 已完成\n\n- 完成迁移\n\n## 後續事項\n\n- 跟进\n"},
    };
    for (const auto& c : cases) {
        Recap r{"", "2026-03-10", "UTC", c.language, "", "", sources, "", "", ""};
        EXPECT_EQ(outline(r), c.want) << c.language;
    }
    // A first day equal to the last is no range, so the title has one date. Without sources there
    // is no section heading, not even an empty one.
    Recap none{"", "2026-03-10", "UTC", "en", "", "", {}, "", "", "2026-03-10"};
    EXPECT_EQ(outline(none), "# Work report 2026-03-10\n");
}

}  // namespace
}  // namespace tavrick::journal
