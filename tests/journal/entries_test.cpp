/*
 * Checks how a zone text becomes the bounds of a day, and how the journal's listing applies those
 * bounds together with its other filters. Location turns a name or an offset into a zone, which
 * then gives the start of a day or the local time of an instant. List takes its zone from
 * TAVRICK_TIMEZONE, so tests about exact day edges set that variable before they call it. Rows are
 * written first with full nanosecond text and read back through the store, and the expected ids
 * are in listing order, newest first.
 */
#include "fixture.h"
#include "journal/location.h"

namespace tavrick::journal {
namespace {

// A text that starts with a sign must be exactly two digits, a colon and two digits, with nothing
// trimmed. Other texts are looked up as zone names. The limits are wide: "+24:60" passes, which is
// 25 hours, while "+25:00" is refused.
TEST(Location, ParsesNamesAndOffsets) {
    struct Case {
        const char* text;
        // A case sets either name or error, and the loop picks its branch by whether name is null.
        const char* name;  // expected zone name, or nullptr
        const char* error;
    } cases[] = {
        {"+05:30", "+05:30", nullptr},
        {"-08:00", "-08:00", nullptr},
        {"+24:60", "+24:60", nullptr},
        {"Europe/Berlin", "Europe/Berlin", nullptr},
        {"UTC", "UTC", nullptr},
        {"+5:30", nullptr, "invalid timezone offset \"+5:30\""},
        {"+0530", nullptr, "invalid timezone offset \"+0530\""},
        {"+05:30 ", nullptr, "invalid timezone offset \"+05:30 \""},
        {"+25:00", nullptr, "invalid timezone offset \"+25:00\""},
        {"Mars/Base", nullptr, "invalid timezone \"Mars/Base\": unknown time zone Mars/Base"},
        {"../../etc/passwd", nullptr, "invalid timezone \"../../etc/passwd\": unknown time zone ../../etc/passwd"},
    };
    for (const auto& c : cases) {
        auto z = Location(c.text);
        if (c.name) {
            ASSERT_TRUE(z.ok()) << c.text << ": " << z.error().message();
            EXPECT_EQ(z->name(), c.name);
        } else {
            ASSERT_FALSE(z.ok()) << c.text;
            EXPECT_EQ(z.error().message(), c.error);
        }
    }
    auto fixed = Location("+05:30");
    // 20:00Z plus 5:30 is 25:30, so the local time is 01:30 on the next day and the date has to
    // move with it.
    auto lt = fixed->local(*core::parseInstant("2025-01-01T20:00:00Z"));
    EXPECT_EQ(core::formatDate(lt.date), "2025-01-02");
    EXPECT_EQ(lt.hour, 1);
    EXPECT_EQ(lt.minute, 30);
}

// A text that is given wins over the environment. An empty one takes TAVRICK_TIMEZONE, and TZ only
// when that is not set.
TEST(Location, EmptyTextReadsTheEnvironment) {
    {
        test::ScopedEnv env("TAVRICK_TIMEZONE", "Asia/Tokyo");
        EXPECT_EQ(Location("")->name(), "Asia/Tokyo");
        EXPECT_EQ(Location("UTC")->name(), "UTC");
    }
    {
        test::ScopedEnv env("TAVRICK_TIMEZONE", nullptr), tz("TZ", "America/New_York");
        EXPECT_EQ(Location("")->name(), "America/New_York");
    }
}

TEST(Location, MidnightThatDoesNotExistStartsTheDayAtTheChange) {
    // Chile moves its clocks at 24:00 → 01:00: 2024-09-08 has no local midnight.
    auto z = Location("America/Santiago");
    ASSERT_TRUE(z.ok());
    // The 7th ends at UTC-4, so its 24:00 is 04:00Z. The clock then reads 01:00 at UTC-3, the
    // first moment of the 8th.
    EXPECT_EQ(core::formatInstant(z->startOfDay({2024, 9, 8})), "2024-09-08T04:00:00Z");
    // Havana turns 01:00 back to 00:00: 2024-11-03 starts twice; the day begins at the earlier midnight.
    auto havana = Location("America/Havana");
    ASSERT_TRUE(havana.ok());
    // Midnight comes first at UTC-4, which is 04:00Z, and again an hour later at UTC-5. Taking the
    // second would leave the first hour out of the day.
    EXPECT_EQ(core::formatInstant(havana->startOfDay({2024, 11, 3})), "2024-11-03T04:00:00Z");
}

// B and A share one instant, so the expected order also settles a tie: B comes before A.
TEST_F(StoreTest, ListsNewestFirstWithEveryFieldRead) {
    test::EntryRow full;
    full.id = "FULL";
    full.occurredAt = "2025-02-01T10:00:00.000000000Z";
    full.timezone = "Europe/Berlin";
    full.project = "/work/app";
    full.tagsJSON = R"(["api","docs"])";
    full.kind = "release";
    full.summary = "Shipped 1.0";
    full.details = "**notes**";
    full.sourceRef = "git:abc";
    full.eventKey = "rel-1";
    ASSERT_EQ(recorder->insert(full), SQLITE_OK);
    addEntry("B", "2025-02-01T09:00:00.000000000Z");
    addEntry("A", "2025-02-01T09:00:00.000000000Z");
    addEntry("C", "2025-01-01T09:00:00.000000000Z");

    auto list = store->List({});
    ASSERT_TRUE(list.ok()) << list.error().message();
    EXPECT_EQ(ids(*list), (std::vector<std::string>{"FULL", "B", "A", "C"}));
    const Entry& e = (*list)[0];
    EXPECT_EQ(e, (Entry{{"api", "docs"}, "FULL", "2025-02-01T10:00:00.000000000Z", "Europe/Berlin", "/work/app",
                        "release", "Shipped 1.0", "**notes**", "git:abc", "rel-1"}));
    // Compared as text, so the order of the keys counts as well as their values: tags comes first,
    // then id.
    EXPECT_EQ(toJSON(e).dump(),
              R"({"tags":["api","docs"],"id":"FULL","occurred_at":"2025-02-01T10:00:00.000000000Z",)"
              R"("timezone":"Europe/Berlin","project":"/work/app","kind":"release","summary":"Shipped 1.0",)"
              R"("details":"**notes**","source_ref":"git:abc","event_key":"rel-1"})");
    // Empty details, source_ref and event_key are left out of the JSON, while an empty project and
    // an empty tag list stay in.
    EXPECT_EQ(toJSON((*list)[1]).dump(),
              R"({"tags":[],"id":"B","occurred_at":"2025-02-01T09:00:00.000000000Z","timezone":"UTC",)"
              R"("project":"","kind":"note","summary":"summary"})");
}

// The filters treat their text differently. A tag is trimmed and lower-cased, a kind must match
// exactly, and a query ignores case but keeps its spaces.
TEST_F(StoreTest, FiltersByKindTagUntaggedAndQuery) {
    addEntry("1", "2025-01-01T01:00:00.000000000Z", R"(["docs"])", "decision", "Fix the parser");
    addEntry("2", "2025-01-01T02:00:00.000000000Z", R"(["Docs"])", "note", "refactor");
    addEntry("3", "2025-01-01T03:00:00.000000000Z", "[]", "decision", "100% coverage");
    addEntry("4", "2025-01-01T04:00:00.000000000Z", R"(["api"])", "note", "fix_me later");
    // "%" and "_" must be matched as plain characters. As SQL LIKE wildcards, either would match
    // all four summaries instead of the one that contains it.
    struct Case {
        EntryFilter f;
        std::vector<std::string> want;
    } cases[] = {
        {{.Kind = "decision"}, {"3", "1"}},
        {{.Kind = "Decision"}, {}},
        {{.Untagged = true}, {"3"}},
        {{.Tag = "  Docs "}, {"1"}},  // trimmed and lower-cased; the stored "Docs" matches nothing
        {{.Query = "FIX"}, {"4", "1"}},
        {{.Query = "%"}, {"3"}},
        {{.Query = "_"}, {"4"}},
        {{.Query = " fix"}, {}},  // not trimmed
        {{.Tag = "docs", .Kind = "decision", .Query = "parser"}, {"1"}},
        {{.Limit = 2}, {"4", "3"}},
    };
    for (const auto& c : cases) {
        auto list = store->List(c.f);
        ASSERT_TRUE(list.ok()) << list.error().message();
        EXPECT_EQ(ids(*list), c.want) << "tag=" << c.f.Tag << " kind=" << c.f.Kind << " q=" << c.f.Query;
    }
}

TEST_F(StoreTest, LimitZeroMeansOneHundred) {
    // One transaction around the 150 inserts saves a commit for each row.
    recorder->exec("BEGIN");
    for (int i = 0; i < 150; ++i) {
        char at[40];
        // Each row gets its own second, so no ties arise: the last one, i = 149, is at 00:02:29.
        std::snprintf(at, sizeof at, "2025-01-01T00:%02d:%02d.000000000Z", i / 60, i % 60);
        addEntry("E" + std::to_string(1000 + i), at);
    }
    recorder->exec("COMMIT");
    // Zero and negative limits both mean 100. The 120 below shows that this is a default and not a
    // ceiling.
    EXPECT_EQ(store->List({.Limit = 0})->size(), 100u);
    EXPECT_EQ(store->List({.Limit = -5})->size(), 100u);
    EXPECT_EQ(store->List({.Limit = 120})->size(), 120u);
}

TEST_F(StoreTest, DateRangeCoversWholeDaysInTheConfiguredZone) {
    test::ScopedEnv ny("TAVRICK_TIMEZONE", "America/New_York");
    // 2025-03-09 lasts 23 hours in New York: 05:00Z to 04:00Z the next day.
    addEntry("before", "2025-03-09T04:59:59.999999999Z");
    // first and last sit on the two inner edges of the day, and before and after lie one
    // nanosecond outside them.
    addEntry("first", "2025-03-09T05:00:00.000000000Z");
    addEntry("last", "2025-03-10T03:59:59.999999999Z");
    addEntry("after", "2025-03-10T04:00:00.000000000Z");
    auto day = store->List({.Since = "2025-03-09", .Until = "2025-03-09"});
    ASSERT_TRUE(day.ok()) << day.error().message();
    EXPECT_EQ(ids(*day), (std::vector<std::string>{"last", "first"}));
    // A range with one end is open at the other. The 10th starts at 04:00Z, after the clock
    // change, so only "after" is left.
    EXPECT_EQ(ids(*store->List({.Since = "2025-03-10"})), (std::vector<std::string>{"after"}));
    EXPECT_EQ(ids(*store->List({.Until = "2025-03-08"})), (std::vector<std::string>{"before"}));
}

// In +08:00 the 31st ends at 16:00Z. An upper bound cut to whole seconds, 15:59:59, would lose the
// entry in the day's last fraction of a second.
TEST_F(StoreTest, UntilIncludesTheLastNanosecondOfTheDay) {
    test::ScopedEnv plus8("TAVRICK_TIMEZONE", "+08:00");
    addEntry("in", "2025-01-31T15:59:59.999999999Z");   // 23:59:59.999999999 on the 31st, +08:00
    addEntry("out", "2025-01-31T16:00:00.000000000Z");  // midnight of February 1st
    EXPECT_EQ(ids(*store->List({.Until = "2025-01-31"})), (std::vector<std::string>{"in"}));
}

// These filters must come back as errors, never as an empty list. The zone is checked even when
// the filter has no dates, and the format of both dates before their order.
TEST_F(StoreTest, DateAndZoneErrors) {
    struct Case {
        EntryFilter f;
        const char* zone;
        std::string prefix;
    } cases[] = {
        {{.Since = "2025-1-5"}, "UTC", "date must be YYYY-MM-DD: "},
        {{.Until = "2025-01-05T00:00"}, "UTC", "date must be YYYY-MM-DD: "},
        {{.Since = "2025-02-30"}, "UTC", "date must be YYYY-MM-DD: "},
        {{.Since = "2025-1-5", .Until = "2025-01-01"}, "UTC", "date must be YYYY-MM-DD: "},  // format first
        {{.Since = "2025-01-06", .Until = "2025-01-05"}, "UTC", "since must not be after until"},
        // Days whose instants a TimePoint cannot hold are refused, not wrapped around.
        {{.Since = "3025-01-01"}, "UTC",
         "date must be YYYY-MM-DD: parsing time \"3025-01-01\" as \"YYYY-MM-DD\": year out of range (1678 to 2261)"},
        {{.Since = "1600-01-01"}, "UTC", "date must be YYYY-MM-DD: "},
        {{.Until = "2262-01-01"}, "-08:00", "date must be YYYY-MM-DD: "},
        {{.Since = "1677-12-31", .Until = "2025-01-01"}, "+05:30", "date must be YYYY-MM-DD: "},
        {{}, "Mars/Base", "invalid timezone \"Mars/Base\": "},
        {{}, "+5:30", "invalid timezone offset \"+5:30\""},
    };
    for (const auto& c : cases) {
        test::ScopedEnv zone("TAVRICK_TIMEZONE", c.zone);
        auto list = store->List(c.f);
        ASSERT_FALSE(list.ok()) << c.f.Since << "/" << c.f.Until << " " << c.zone;
        // Only the start of the message is compared, so a case can give as much of the text as it
        // wants to pin.
        EXPECT_EQ(list.error().message().substr(0, c.prefix.size()), c.prefix) << list.error().message();
    }
    // Since and Until on the same day are a valid range of one day; only a later Since is refused.
    EXPECT_TRUE(store->List({.Since = "2025-01-05", .Until = "2025-01-05"}).ok());
}

// Nanoseconds in 64 bits reach from September 1677 to April 2262. Years 1678 to 2261 therefore
// leave room to shift a day's edge by the widest offset, 25 hours, without overflow.
TEST_F(StoreTest, FirstAndLastDaysOfTheRangeListInAnyZone) {
    addEntry("early", "1678-01-02T12:00:00.000000000Z");
    addEntry("late", "2261-12-30T12:00:00.000000000Z");
    addEntry("now", "2025-01-01T12:00:00.000000000Z");
    for (const char* zone : {"UTC", "+24:60", "-24:60", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        test::ScopedEnv env("TAVRICK_TIMEZONE", zone);
        auto all = store->List({.Since = "1678-01-01", .Until = "2261-12-31"});
        ASSERT_TRUE(all.ok()) << zone << ": " << all.error().message();
        EXPECT_EQ(ids(*all), (std::vector<std::string>{"late", "now", "early"})) << zone;
        // Whether an end day has an entry depends on the zone. At -24:60 "early" falls at 11:00 on
        // 1 January 1678 and is listed, but in UTC it belongs to the 2nd and the list is empty.
        // "now" appearing would mean that a bound had wrapped around.
        for (EntryFilter f : {EntryFilter{.Until = "1678-01-01"}, EntryFilter{.Since = "2261-12-31"}}) {
            auto edge = store->List(f);
            ASSERT_TRUE(edge.ok()) << zone << ": " << edge.error().message();
            EXPECT_LE(edge->size(), 1u) << zone << " " << f.Since << f.Until;  // at most the entry at that end
            for (const auto& e : *edge) EXPECT_NE(e.ID, "now") << zone;
        }
    }
    EXPECT_EQ(ids(*store->List({.Until = "1678-01-02"})), std::vector<std::string>{"early"});
    EXPECT_EQ(ids(*store->List({.Since = "2261-12-30"})), std::vector<std::string>{"late"});
}

TEST_F(StoreTest, NegativeOffsetZoneBoundsTheDaysBehindUTC) {
    // -08:00: the 5th runs from 08:00Z on the 5th to 08:00Z on the 6th (the sign dropped would give 16:00Z
    // on the 4th to 16:00Z on the 5th).
    test::ScopedEnv zone("TAVRICK_TIMEZONE", "-08:00");
    addEntry("before", "2025-01-05T07:59:59.999999999Z");
    addEntry("first", "2025-01-05T08:00:00.000000000Z");
    addEntry("last", "2025-01-06T07:59:59.999999999Z");
    addEntry("after", "2025-01-06T08:00:00.000000000Z");
    auto day = store->List({.Since = "2025-01-05", .Until = "2025-01-05"});
    ASSERT_TRUE(day.ok()) << day.error().message();
    EXPECT_EQ(ids(*day), (std::vector<std::string>{"last", "first"}));
    // 07:30Z minus eight hours is 23:30 on the day before, so the date must step back too.
    auto lt = Location("-08:00")->local(*core::parseInstant("2025-01-05T07:30:00Z"));
    EXPECT_EQ(core::formatDate(lt.date), "2025-01-04");
    EXPECT_EQ(lt.hour, 23);
    EXPECT_EQ(lt.minute, 30);
    EXPECT_EQ(lt.offset, -std::chrono::hours{8});
    // The sign covers the minutes as well: "-03:30" is minus 210 minutes, not minus three hours
    // plus thirty minutes.
    EXPECT_EQ(Location("-03:30")->local(*core::parseInstant("2025-01-05T00:00:00Z")).offset,
              -(std::chrono::hours{3} + std::chrono::minutes{30}));
}

// One row with unreadable tags makes List return an error instead of skipping the row, even though
// "good" could be read.
TEST_F(StoreTest, MalformedTagsFailTheWholeListing) {
    addEntry("good", "2025-01-01T01:00:00.000000000Z", R"(["a"])");
    addEntry("bad", "2025-01-01T02:00:00.000000000Z", R"(["a",)");
    auto list = store->List({});
    ASSERT_FALSE(list.ok());
    EXPECT_NE(list.error().message().find("parse error"), std::string::npos) << list.error().message();
    // Escaped and spaced arrays read like compact ones.
    recorder->exec(R"(UPDATE entries SET tags='[ "a\"b" , "caf\u00e9" ]' WHERE id='bad')");
    auto fixed = store->List({});
    ASSERT_TRUE(fixed.ok()) << fixed.error().message();
    // The raw string stores the backslash escapes as they are written, so they are resolved when
    // the tags are read. "bad" is the newer entry and therefore at index 0.
    EXPECT_EQ((*fixed)[0].Tags, (std::vector<std::string>{"a\"b", "café"}));
}

}  // namespace
}  // namespace tavrick::journal
