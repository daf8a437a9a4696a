#include "recap_fixture.h"

namespace tavrick::journal {
namespace {

class RecapTest : public RecapStoreTest {
protected:
    std::vector<std::string> titles(const std::string& date, const std::string& zone, const std::string& tag,
                                    bool includeOpen) {
        return listed(store->RecapSources(date, zone, tag, includeOpen), [](const RecapSource& s) {
            return s.Title + (s.Status.empty() ? "" : "/" + s.Status);
        });
    }

    // FirstDate is left at its default, so this is a report of one day. The empty ID makes
    // SaveRecap insert.
    Recap draft() {
        return Recap{"", "2025-01-02", "+08:00", "en", "gpt-5", "# Day\n", {{"note", "E1", "t", "", "", {}, ""}}, "",
                     ""};
    }
};

// The clocks go forward on this day, so it has 23 hours, from 05:00Z to 04:00Z on the 10th. A
// window of 24 hours would take e3 in.
TEST_F(RecapTest, WindowFollowsTheZoneAcrossDaylightSaving) {
    addEntry("e0", "2025-03-09T04:59:59.999999999Z", "[]", "note", "before");
    addEntry("e1", "2025-03-09T05:00:00.000000000Z", "[]", "note", "start");
    addEntry("e2", "2025-03-10T03:59:59.999999999Z", "[]", "note", "end");
    addEntry("e3", "2025-03-10T04:00:00.000000000Z", "[]", "note", "next day");
    EXPECT_EQ(titles("2025-03-09", "America/New_York", "", false), (std::vector<std::string>{"start", "end"}));
}

TEST_F(RecapTest, FixedOffsetWindowAndItemsInOrder) {
    // Added before the earlier entry, so the result must be ordered by time and not by insertion.
    // 15:59:59Z is 23:59:59 in +08:00.
    addEntry("e2", "2025-01-02T15:59:59.000000000Z", R"(["docs"])", "decision", "late");
    addEntry("e1", "2025-01-01T16:00:00.000000000Z", "[]", "milestone", "early");
    addEntry("e3", "2025-01-02T16:00:00.000000000Z", "[]", "note", "next day");
    todoAt("2024-12-20T00:00:00Z", "old open");
    todoAt("2024-12-21T00:00:00Z", "old done today", "2025-01-02T03:00:00Z", {"docs"});
    // In +08:00 it is completed at 01:00 on the 3rd, so the report on the 2nd has it as open,
    // although it is done by the time of the query.
    todoAt("2025-01-02T01:00:00Z", "made today, done tomorrow", "2025-01-02T17:00:00Z");
    todoAt("2025-01-02T17:00:00Z", "open after the window");

    EXPECT_EQ(titles("2025-01-02", "+08:00", "", false),
              (std::vector<std::string>{"early", "late", "old done today/done"}));
    EXPECT_EQ(titles("2025-01-02", "+08:00", "", true),
              (std::vector<std::string>{"early", "late", "old open/open", "old done today/done",
                                        "made today, done tomorrow/open"}));
    EXPECT_EQ(titles("2025-01-02", "+08:00", "  Docs ", true),
              (std::vector<std::string>{"late", "old done today/done"}));
    // A day with nothing in it is an empty list, not an error.
    EXPECT_TRUE(titles("2025-01-05", "+08:00", "", false).empty());
}

// Open is open at the window's end: made before it and not completed before it, whatever happened
// since. A report on a past day keeps the follow-ups closed after it, as open.
TEST_F(RecapTest, IncludeOpenTakesTodosOpenAtTheWindowsEnd) {
    // The 2nd in +08:00 is [2025-01-01T16:00Z, 2025-01-02T16:00Z).
    todoAt("2025-01-01T15:59:59Z", "open, made the day before");
    todoAt("2025-01-01T16:00:00Z", "open, made at the day's first instant");
    todoAt("2025-01-02T09:00:00Z", "open, made during the day");
    todoAt("2025-01-02T15:59:59.999Z", "open, made in the day's last instant");
    todoAt("2025-01-02T16:00:00Z", "open, made the next day");
    // The window holds its start but not its end. Done at 16:00Z on the 1st is done in the day;
    // done at 16:00Z on the 2nd is still open; done a millisecond before the start is in neither
    // list.
    todoAt("2024-12-01T00:00:00Z", "done at the day's first instant", "2025-01-01T16:00:00Z");
    todoAt("2024-12-01T00:00:01Z", "done just before the day", "2025-01-01T15:59:59.999Z");
    todoAt("2024-12-01T00:00:02Z", "done at the next day's start", "2025-01-02T16:00:00Z");
    todoAt("2024-12-01T00:00:03Z", "done in the day's last instant", "2025-01-02T15:59:59.999Z");
    todoAt("2024-12-01T00:00:04Z", "done a month later", "2025-02-02T10:00:00Z");
    todoAt("2025-01-02T16:00:01Z", "made and done after the day", "2025-01-03T10:00:00Z");
    EXPECT_EQ(titles("2025-01-02", "+08:00", "", true),
              (std::vector<std::string>{"done at the day's first instant/done", "done at the next day's start/open",
                                        "done in the day's last instant/done", "done a month later/open",
                                        "open, made the day before/open", "open, made at the day's first instant/open",
                                        "open, made during the day/open", "open, made in the day's last instant/open"}));
    EXPECT_EQ(titles("2025-01-02", "+08:00", "", false),
              (std::vector<std::string>{"done at the day's first instant/done", "done in the day's last instant/done"}));
}

TEST_F(RecapTest, NegativeOffsetWindowIsBehindUTC) {
    // The 2nd in -08:00 is [2025-01-02T08:00Z, 2025-01-03T08:00Z).
    addEntry("e0", "2025-01-02T07:59:59.999999999Z", "[]", "note", "the 1st, late");
    addEntry("e1", "2025-01-02T08:00:00.000000000Z", "[]", "note", "the 2nd, midnight");
    addEntry("e2", "2025-01-03T07:59:59.999999999Z", "[]", "note", "the 2nd, late");
    addEntry("e3", "2025-01-03T08:00:00.000000000Z", "[]", "note", "the 3rd, midnight");
    todoAt("2024-12-01T00:00:00Z", "done on the 2nd", "2025-01-03T07:00:00Z");
    todoAt("2024-12-01T00:00:01Z", "done on the 1st", "2025-01-02T07:00:00Z");
    EXPECT_EQ(titles("2025-01-02", "-08:00", "", false),
              (std::vector<std::string>{"the 2nd, midnight", "the 2nd, late", "done on the 2nd/done"}));
}

TEST_F(RecapTest, SourcesCarryProjectNamesAndStatus) {
    // The row is built by hand to give it a project path, of which the source keeps the last part,
    // tavrick.
    test::EntryRow r;
    r.id = "E";
    r.occurredAt = "2025-01-02T10:00:00.000000000Z";
    r.project = "/home/me/work/tavrick";
    r.kind = "release";
    r.summary = "v1";
    r.details = "notes";
    r.tagsJSON = R"(["x"])";
    ASSERT_EQ(recorder->insert(r), SQLITE_OK);
    addEntry("F", "2025-01-02T11:00:00.000000000Z");
    auto got = store->RecapSources("2025-01-02", "UTC", "", false);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0], (RecapSource{"release", "E", "v1", "notes", "tavrick", {"x"}, ""}));
    // Tags are written even when empty; details, project, status and day are then left out.
    EXPECT_EQ(toJSON((*got)[1]).dump(), R"({"kind":"note","id":"F","title":"summary","tags":[]})");
    EXPECT_EQ(toJSON(RecapSource{"todo", "T", "t", "", "", {}, "open"}).dump(),
              R"({"kind":"todo","id":"T","title":"t","tags":[],"status":"open"})");
    // A slash at the end is ignored, but the root, which has nothing else, stays as it is.
    EXPECT_EQ(projectName("/a/b/"), "b");
    EXPECT_EQ(projectName(""), "");
    EXPECT_EQ(projectName("/"), "/");
}

TEST_F(RecapTest, SourceSelectionErrors) {
    struct Case {
        const char* date;
        const char* zone;
        std::string error;
    } cases[] = {
        {"2025-01-02", "", "recap timezone is required"},
        {"2025-01-02", "  ", "recap timezone is required"},
        {"2025-3-9", "UTC", "date must be YYYY-MM-DD"},
        // Days a TimePoint cannot hold: refused, not wrapped into the 19th century.
        {"3025-01-01", "UTC", "date must be YYYY-MM-DD"},
        {"1600-01-01", "+08:00", "date must be YYYY-MM-DD"},
        {"2262-01-01", "-08:00", "date must be YYYY-MM-DD"},
        {"2025-01-02", "Mars/Base", "invalid timezone \"Mars/Base\": unknown time zone Mars/Base"},
    };
    for (const auto& c : cases) {
        auto got = store->RecapSources(c.date, c.zone, "", false);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message(), c.error);
    }
    // Tags that are not valid JSON fail the whole selection instead of dropping the entry, so a
    // report cannot be silently short.
    addEntry("bad", "2025-01-02T10:00:00.000000000Z", "[oops");
    EXPECT_FALSE(store->RecapSources("2025-01-02", "UTC", "", false).ok());
    // The failed transaction was rolled back: the store still writes.
    EXPECT_TRUE(store->AddTodo("after", "", "", {}).ok());
}

TEST_F(RecapTest, SaveInsertsThenUpdatesOnlyTheText) {
    Recap r = draft();
    r.Sources[0].Title = "a <b> & c";
    Recap saved;
    {
        core::ScopedClock clock(*core::parseInstant("2025-01-02T12:00:00.25Z"));
        auto s = store->SaveRecap(r);
        ASSERT_TRUE(s.ok()) << s.error().message();
        saved = *s;
    }
    EXPECT_EQ(saved.ID.size(), 26u);
    EXPECT_EQ(saved.CreatedAt, "2025-01-02T12:00:00.25Z");
    EXPECT_EQ(saved.UpdatedAt, saved.CreatedAt);

    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(recorder->handle(), "SELECT sources FROM recaps", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                 R"([{"kind":"note","id":"E1","title":"a <b> & c","tags":[]}])");
    // A SELECT stopped on a row holds its read transaction open, so it is ended before the next
    // save.
    sqlite3_finalize(st);

    Recap edit = saved;
    edit.Markdown = "# Edited\n";
    // Model and date are changed along with the text to show that an update leaves them as first
    // saved.
    edit.Model = "other";
    edit.Date = "2030-01-01";
    {
        core::ScopedClock clock(*core::parseInstant("2025-01-03T08:00:00Z"));
        ASSERT_TRUE(store->SaveRecap(edit).ok());
    }
    auto all = store->Recaps();
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 1u);
    const Recap& got = (*all)[0];
    EXPECT_EQ(got.Markdown, "# Edited\n");
    EXPECT_EQ(got.Model, "gpt-5");
    EXPECT_EQ(got.Date, "2025-01-02");
    EXPECT_EQ(got.CreatedAt, "2025-01-02T12:00:00.25Z");
    EXPECT_EQ(got.UpdatedAt, "2025-01-03T08:00:00Z");
    EXPECT_EQ(got.Sources, saved.Sources);
}

TEST_F(RecapTest, SaveValidatesBeforeWriting) {
    struct Case {
        std::function<void(Recap&)> change;
        std::string error;
    } cases[] = {
        {[](Recap& r) { r.Timezone = " "; }, "recap timezone is required"},
        {[](Recap& r) { r.Timezone = "+5:00"; }, "invalid timezone offset \"+5:00\""},
        {[](Recap& r) { r.Date = "2025-1-2"; }, "date must be YYYY-MM-DD"},
        {[](Recap& r) { r.Markdown = " \n "; }, "a completed recap and its sources are required"},
        {[](Recap& r) { r.Model = ""; }, "a completed recap and its sources are required"},
        {[](Recap& r) { r.Sources.clear(); }, "a completed recap and its sources are required"},
        {[](Recap& r) { r.Language = "fr"; }, "unsupported recap language"},
        {[](Recap& r) { r.ID = "NOTSAVEDYET"; }, "recap not found"},
    };
    // A fresh draft for each row keeps one change from affecting the next. An ID that is not in
    // the store is refused rather than inserted.
    for (const auto& c : cases) {
        Recap r = draft();
        c.change(r);
        auto got = store->SaveRecap(r);
        ASSERT_FALSE(got.ok()) << c.error;
        EXPECT_EQ(got.error().message(), c.error);
    }
    EXPECT_TRUE(store->Recaps()->empty());
}

TEST_F(RecapTest, HistoryIsNewestDayThenLatestSave) {
    // The draft has no ID, so each call adds a report. The one for the 2nd is saved first of all
    // yet leads by its day; the two for the 1st are told apart by the save, the later one first.
    auto save = [&](const char* date, const char* instant) {
        core::ScopedClock clock(*core::parseInstant(instant));
        Recap r = draft();
        r.Date = date;
        return store->SaveRecap(r)->ID;
    };
    auto a = save("2025-01-01", "2025-01-05T00:00:00Z");
    auto b = save("2025-01-02", "2025-01-03T00:00:00Z");
    auto c = save("2025-01-01", "2025-01-06T00:00:00Z");
    std::vector<std::string> order;
    for (const auto& r : *store->Recaps()) order.push_back(r.ID);
    EXPECT_EQ(order, (std::vector<std::string>{b, c, a}));
}

}  // namespace
}  // namespace tavrick::journal
