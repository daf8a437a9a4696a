// Entries per day of a display zone: exact across DST days, odd offsets and every kind of write.
#include <map>
#include <numeric>

#include "fixture.h"
#include "journal/location.h"

namespace tavrick::journal {
namespace {

using core::CivilDate;

class DayCountsTest : public StoreTest {
protected:
    std::vector<int64_t> counts(const std::string& zone, CivilDate first, int days, const DayFilter& f = {}) {
        auto z = Location(zone);
        EXPECT_TRUE(z.ok()) << zone;
        auto got = store->DayCounts(*z, first, days, f);
        EXPECT_TRUE(got.ok()) << got.error().message();
        return got.ok() ? *got : std::vector<int64_t>{};
    }

    // What the Journal lists for each day when its date range is that day: the strip must agree with
    // the list a click on it opens.
    std::vector<int64_t> listed(const std::string& zone, CivilDate first, int days, const DayFilter& f = {}) {
        test::ScopedEnv env("TAVRICK_TIMEZONE", zone.c_str());
        std::vector<int64_t> out;
        for (CivilDate d = first; static_cast<int>(out.size()) < days; d = core::nextDay(d)) {
            EntryFilter ef;
            ef.Kind = f.Kind;
            ef.Tag = f.Tag;
            ef.Untagged = f.Untagged;
            ef.Since = ef.Until = core::formatDate(d);
            ef.Limit = 100000;
            auto list = store->List(ef);
            EXPECT_TRUE(list.ok()) << list.error().message();
            out.push_back(list.ok() ? static_cast<int64_t>(list->size()) : -1);
        }
        return out;
    }

    // Entries every 13 min 7 s over four days starting at from, with kinds and tags in turn.
    void addSeries(const std::string& prefix, const std::string& from, int n = 440) {
        static const char* kinds[] = {"release", "decision", "blocker"};
        static const char* tags[] = {"[]", R"(["api"])", R"(["api","docs"])", R"(["docs","docs"])", "[]"};
        auto t = *core::parseInstant(from);
        std::vector<test::EntryRow> rows;
        for (int i = 0; i < n; ++i, t += std::chrono::seconds{787}) {
            test::EntryRow r;
            r.id = prefix + std::to_string(i);
            r.occurredAt = core::formatEntryInstant(t);
            r.kind = kinds[i % 3];
            r.tagsJSON = tags[i % 5];
            rows.push_back(r);
        }
        recorder->add(rows);
    }

    // The slot table as the folds left it, for comparison with a fresh fill.
    std::map<std::string, int64_t> slotRows() {
        std::map<std::string, int64_t> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(recorder->handle(), "SELECT sel || '|' || tag || '|' || slot || '|' || kind, n FROM entry_slots",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_int64(st, 1);
        }
        sqlite3_finalize(st);
        return out;
    }
};

TEST_F(DayCountsTest, DayEdgesInZonesWithDSTAndNegativeOffsets) {
    struct Case {
        const char* zone;
        CivilDate first;
        std::vector<const char*> at;
        std::vector<int64_t> want;
    } cases[] = {
        // New York springs forward on 9 March 2025: a 23-hour day, 05:00Z to 04:00Z the next day.
        {"America/New_York", {2025, 3, 8},
         {"2025-03-09T04:59:59.999999999Z", "2025-03-09T05:00:00.000000000Z", "2025-03-10T03:59:59.999999999Z",
          "2025-03-10T04:00:00.000000000Z"},
         {1, 2, 1}},
        // … and falls back on 2 November: 25 hours, 04:00Z to 05:00Z the next day.
        {"America/New_York", {2025, 11, 1},
         {"2025-11-02T03:59:59.000000000Z", "2025-11-02T04:00:00.000000000Z", "2025-11-03T04:59:59.000000000Z",
          "2025-11-03T05:00:00.000000000Z"},
         {1, 2, 1}},
        // A negative offset with minutes: the day starts at 03:30Z.
        {"-03:30", {2025, 6, 1},
         {"2025-06-02T03:29:59.000000000Z", "2025-06-02T03:30:00.000000000Z", "2025-06-03T03:29:00.000000000Z"},
         {1, 2, 0}},
        // An offset that is no multiple of a quarter hour: day edges cut the slots in two.
        {"-03:07", {2025, 6, 1},
         {"2025-06-02T03:06:59.999999999Z", "2025-06-02T03:07:00.000000000Z", "2025-06-02T03:14:00.000000000Z",
          "2025-06-03T03:06:00.000000000Z", "2025-06-03T03:08:00.000000000Z"},
         {1, 3, 1}},
        // Santiago skips midnight on 8 September 2024 (24:00 → 01:00): that day starts at 04:00Z.
        {"America/Santiago", {2024, 9, 7},
         {"2024-09-08T03:59:59.000000000Z", "2024-09-08T04:00:00.000000000Z", "2024-09-09T02:59:59.000000000Z"},
         {1, 2, 0}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        recorder->exec("DELETE FROM entries");
        for (const char* at : c.at) addEntry("c" + std::to_string(n++), at);
        EXPECT_EQ(counts(c.zone, c.first, 3), c.want);
        EXPECT_EQ(listed(c.zone, c.first, 3), c.want);
    }
}

TEST_F(DayCountsTest, AgreesWithTheListOfEachDayInEveryKindOfZone) {
    addSeries("ny", "2025-03-07T18:03:11Z");
    addSeries("cl", "2024-09-06T17:59:01Z");
    addSeries("lh", "2025-04-04T09:31:40Z");  // Lord Howe: a half-hour DST change
    const std::vector<DayFilter> filters = {
        {}, {"release", "", false}, {"", " API ", false}, {"", "docs", false}, {"decision", "docs", false},
        {"", "", true}, {"blocker", "", true}, {"", "api", true}};
    struct Case {
        const char* zone;
        CivilDate first;
    } cases[] = {
        {"America/New_York", {2025, 3, 6}}, {"America/Santiago", {2024, 9, 5}}, {"Australia/Lord_Howe", {2025, 4, 3}},
        {"+05:45", {2025, 3, 6}},           {"-09:30", {2024, 9, 5}},           {"-03:07", {2025, 4, 3}},
        {"+24:60", {2025, 3, 6}},           {"UTC", {2024, 9, 5}},
    };
    for (const auto& c : cases) {
        for (const auto& f : filters) {
            SCOPED_TRACE(std::string(c.zone) + " kind=" + f.Kind + " tag=" + f.Tag + (f.Untagged ? " untagged" : ""));
            auto got = counts(c.zone, c.first, 7, f);
            EXPECT_EQ(got, listed(c.zone, c.first, 7, f));
        }
    }
    // The filters narrow, and an entry listing a tag twice counts once.
    auto all = counts("UTC", {2025, 3, 7}, 5);
    auto docs = counts("UTC", {2025, 3, 7}, 5, {"", "docs", false});
    EXPECT_EQ(std::accumulate(all.begin(), all.end(), int64_t{0}), 440);
    EXPECT_EQ(std::accumulate(docs.begin(), docs.end(), int64_t{0}), 176);
    EXPECT_EQ(counts("UTC", {2025, 3, 7}, 5, {"", "docs", true}), std::vector<int64_t>(5, 0));
}

TEST_F(DayCountsTest, StaysExactAcrossUpdatesAndRemovalsByAnyWriter) {
    addSeries("e", "2025-03-07T18:03:11Z", 200);
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const DayFilter& f : {DayFilter{}, DayFilter{"", "api", false}, DayFilter{"", "", true},
                                   DayFilter{"release", "docs", false}, DayFilter{"", "git", false}}) {
            EXPECT_EQ(counts("Europe/Berlin", {2025, 3, 6}, 6, f), listed("Europe/Berlin", {2025, 3, 6}, 6, f));
        }
    };
    check("inserted");
    // What git capture's rewrites do: new tags, a new kind, a moved instant, removals; and a row
    // whose tags are not JSON, which must not make the write fail.
    recorder->exec(R"(UPDATE entries SET tags='["git","api"]' WHERE id IN ('e1','e2','e3'))");
    recorder->exec("UPDATE entries SET kind='release' WHERE id='e4'");
    recorder->exec("UPDATE entries SET occurred_at='2025-03-09T23:30:00.000000000Z' WHERE id='e10'");
    recorder->exec("UPDATE entries SET summary='only the text' WHERE id='e11'");
    recorder->exec("DELETE FROM entries WHERE id IN ('e20','e21','e22')");
    check("rewritten");
    // The list fails on such a row; the strip counts it among all entries and under no tag.
    auto before = counts("UTC", {2025, 3, 8}, 1), beforeApi = counts("UTC", {2025, 3, 8}, 1, {"", "api", false});
    recorder->exec("INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary) VALUES "
                   "('bad','2025-03-08T10:00:00.000000000Z','UTC','not json','note','x')");
    EXPECT_EQ(counts("UTC", {2025, 3, 8}, 1)[0], before[0] + 1);
    EXPECT_EQ(counts("UTC", {2025, 3, 8}, 1, {"", "api", false}), beforeApi);
    recorder->exec("DELETE FROM entries WHERE id='bad'");
    EXPECT_EQ(counts("UTC", {2025, 3, 8}, 1), before);

    // The folded table equals a fresh fill of the same rows, with no empty rows left behind.
    auto kept = slotRows();
    recorder->exec("DROP TABLE entry_fill");
    auto reopened = Store::Open(store->Path());
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    EXPECT_TRUE(slotRows().empty());
    for (;;) {
        auto more = (*reopened)->FoldStep();
        ASSERT_TRUE(more.ok()) << more.error().message();
        if (!*more) break;
    }
    EXPECT_EQ(slotRows(), kept);
    for (const auto& [key, n] : kept) EXPECT_GT(n, 0) << key;
    recorder->exec("DELETE FROM entries");
    EXPECT_EQ(counts("UTC", {2025, 3, 8}, 1), std::vector<int64_t>{0});
    EXPECT_TRUE(slotRows().empty());
}

TEST_F(DayCountsTest, AnOlderDatabaseIsCountedFromItsRowsUntilFilled) {
    test::TempDir old;
    std::string path = old.file("old.db");
    {
        test::RecorderConn raw(path);
        raw.exec(kSchema);
        test::EntryRow r;
        r.tagsJSON = R"(["api"])";
        for (const char* at : {"2025-03-09T04:59:00.000000000Z", "2025-03-09T05:00:00.000000000Z",
                               "2025-03-09T12:00:00.000000000Z"}) {
            r.id = at;
            r.occurredAt = at;
            ASSERT_EQ(raw.insert(r), SQLITE_OK);
        }
    }
    // Read from the entries until the fill has counted them, then from the slots.
    auto s = Store::Open(path);
    ASSERT_TRUE(s.ok()) << s.error().message();
    auto z = Location("America/New_York");
    for (bool filled : {false, true}) {
        if (filled) {
            while (*(*s)->FoldStep()) {
            }
        }
        auto got = (*s)->DayCounts(*z, {2025, 3, 8}, 2, {"", "api", false});
        ASSERT_TRUE(got.ok()) << got.error().message();
        EXPECT_EQ(*got, (std::vector<int64_t>{1, 2}));
    }
}

}  // namespace
}  // namespace tavrick::journal
