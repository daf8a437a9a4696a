// The Recaps page's state on a real store: defaults of a new draft, the first visit, loading sources,
// the discard question, saving, and the Markdown file writer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/clock.h"
#include "core/timefmt.h"
#include "gui/app.h"
#include "gui/fixture.h"
#include "gui/pages/recaps/recap_state.h"
#include "locales/locale.h"
#include "recap_fixture.h"

namespace tavrick::gui {
namespace {

// Sets an environment variable for the scope (unset when value is null).
class ScopedEnv {
public:
    // The old value is copied into a std::string before the change, because the pointer getenv
    // returns may no longer be valid once setenv or unsetenv has run.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    // Puts back what the constructor found. A variable that was not set is unset again rather than
    // set to an empty string, so a later test sees the same environment as before.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    // Not copied, so the name must outlive the object. The tests pass string literals.
    const char* name_;
    // Empty optional means the variable was unset, which is different from being set to an empty
    // string.
    std::optional<std::string> old_;
};

// Each case fixes the configured zone, the system zone and the clock, then checks which calendar
// day and which zone name the new draft gets. The date has to come from the chosen zone, not from
// UTC.
TEST(NewRecapStateTest, TodayInTheDisplayZoneAndTheUILanguage) {
    struct Case {
        const char* name;
        // When set and known, this zone wins over the system's. In the configured UTC case the
        // system zone is Tokyo, where 23:30Z is already the 15th, yet the draft stays on the 14th.
        const char* tavrickZone;  // null: unset
        const char* tz;           // the system zone
        const char* at;
        const char* date;
        const char* zone;
    };
    // The instants lie close to midnight so that a wrong zone gives a wrong date. 16:00Z is 01:00
    // on the 15th in Tokyo (+9), 03:00Z is 22:00 on the 13th at -05:00, and 22:30Z is 00:30 on
    // July 2nd in Berlin's summer time (+2). In the POSIX rule the sign is reversed: XYZ-5:30 lies
    // east of UTC, so 20:00Z becomes 01:30 on the 11th and the zone reads +05:30.
    const Case cases[] = {
        {"configured IANA zone, already tomorrow there", "Asia/Tokyo", "UTC", "2025-03-14T16:00:00Z", "2025-03-15",
         "Asia/Tokyo"},
        {"configured offset", "-05:00", "UTC", "2025-03-14T03:00:00Z", "2025-03-13", "-05:00"},
        {"configured UTC", "UTC", "Asia/Tokyo", "2025-03-14T23:30:00Z", "2025-03-14", "UTC"},
        // The system's zone by its name, never today's offset: a span's days after a daylight-saving
        // change have the other one.
        {"system zone in summer time", nullptr, "Europe/Berlin", "2025-07-01T22:30:00Z", "2025-07-02",
         "Europe/Berlin"},
        {"system zone west of UTC", nullptr, "America/New_York", "2025-01-10T02:00:00Z", "2025-01-09",
         "America/New_York"},
        {"unknown configured zone falls back to the system's", "Mars/Olympus", "Asia/Kolkata", "2025-01-10T20:00:00Z",
         "2025-01-11", "Asia/Kolkata"},
        {"a POSIX rule has no name: its offset now", nullptr, "XYZ-5:30", "2025-01-10T20:00:00Z", "2025-01-11",
         "+05:30"},
    };
    for (const Case& c : cases) {
        // Zone variables and clock must be in place before newRecapState() runs, since it reads
        // them at once. All three are undone at the end of each pass, so no case leaks into the
        // next.
        ScopedEnv zone("TAVRICK_TIMEZONE", c.tavrickZone);
        ScopedEnv tz("TZ", c.tz);
        core::ScopedClock clock(*core::parseInstant(c.at));
        recapState s = newRecapState();
        EXPECT_EQ(s.date, c.date) << c.name;
        EXPECT_EQ(s.timezone, c.zone) << c.name;
    }
    (void)locales::facility().setLocale("zh-Hant");
    // Made under the real clock, so only the language and the blank defaults are checked here, not
    // the date.
    recapState s = newRecapState();
    EXPECT_EQ(s.language, "zh-Hant");
    // False for the whole OR means that every one of these flags is false.
    EXPECT_FALSE(s.loaded || s.dirty || s.complete || s.preview || s.initialized || s.includeOpen);
    EXPECT_TRUE(s.tag.empty() && s.model.empty() && s.choices.empty() && s.report.Markdown.empty());
    (void)locales::facility().setLocale("en");
}

// Covers the writer's contract on disk: exact bytes, file mode, refusal to replace an existing
// file, and no creation of missing folders.
TEST(WriteRecapTest, NewFileHoldsTheMarkdownAndALineFeedForTheOwnerOnly) {
    test::TempDir dir;
    journal::Recap r;
    r.Date = "2025-03-14";
    r.Markdown = "# Done\n\n- Shipped 汉字";
    EXPECT_EQ(suggestedRecapName(r), "tavrick-recap-2025-03-14.md");

    const std::string path = dir.file("report.md");
    ASSERT_TRUE(writeRecap(path, r).ok());
    // The Markdown has no line feed at its end, and the writer adds exactly one.
    EXPECT_EQ(test::readFile(path), "# Done\n\n- Shipped 汉字\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in st_mode and leaves the permissions: read
    // and write for the owner, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Never overwrites: the system's message, the file as it was.
    r.Markdown = "other";
    // Same path, other content. The write has to fail instead of truncating, and the read below
    // proves that the first report survived.
    auto again = writeRecap(path, r);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().message().find("File exists"), std::string::npos) << again.error().message();
    EXPECT_EQ(test::readFile(path), "# Done\n\n- Shipped 汉字\n");

    // No folder: fails and leaves nothing behind.
    const std::string lost = dir.file("missing/report.md");
    // The parent folder does not exist and the writer does not create it.
    EXPECT_FALSE(writeRecap(lost, r).ok());
    EXPECT_FALSE(std::filesystem::exists(lost));
}

// A failed export reads in the UI language, the path as given, whatever the system's words are.
TEST(WriteRecapTest, FailuresSpeakTheUILanguage) {
    test::TempDir dir;
    journal::Recap r;
    r.Markdown = "# Done";
    const std::string taken = dir.file("taken.md");
    ASSERT_TRUE(writeRecap(taken, r).ok());
    const std::string noFolder = dir.file("missing/report.md");
    // A path below a regular file. The system reports this as "Not a directory", but the user gets
    // the same words as for a missing folder.
    const std::string underAFile = taken + "/report.md";
    struct Case {
        std::string path;
        // Each text starts with its own colon, full-width in Chinese, because the expected message
        // is put together as lead, path, then this.
        const char* want[3];  // en, zh-Hans, zh-Hant, after the path
    } cases[] = {
        {taken, {": File exists", "：文件已存在", "：檔案已存在"}},
        {noFolder, {": No such file or directory", "：文件夹不存在", "：資料夾不存在"}},
        {underAFile, {": No such file or directory", "：文件夹不存在", "：資料夾不存在"}},
    };
    const char* langs[] = {"en", "zh-Hans", "zh-Hant"};
    const char* lead[] = {"Could not save ", "无法保存 ", "無法儲存 "};
    for (int l = 0; l < 3; ++l) {
        ASSERT_TRUE(locales::facility().setLocale(langs[l]).ok());
        for (const Case& c : cases) {
            // The failure is produced again for each language. That works because a failed write
            // changes nothing: the taken file stays taken and the missing folder stays missing.
            auto failed = writeRecap(c.path, r);
            ASSERT_FALSE(failed.ok()) << c.path;
            EXPECT_EQ(fileErrorText(c.path, failed.error()), lead[l] + c.path + c.want[l]) << langs[l];
        }
        // An error that did not come from the file system passes through unchanged, without the
        // lead or the path, in each of the three languages.
        EXPECT_EQ(fileErrorText(taken, core::Error("database is locked")), "database is locked");
    }
    (void)locales::facility().setLocale("en");
}

// An app on a real store with the seeded day of 2025-03-14 and the Recaps page chosen. Nothing
// checked by the tests is loaded in SetUp, so they call refresh() or loadRecapSources() themselves
// when they need sources.
class RecapStateTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ::setenv("TAVRICK_TIMEZONE", "UTC", 1);
        (void)locales::facility().setLocale("en");
        test::seedDay(*recorder, "2025-03-14");
        a = newApp(*store);
        a->recap = newRecapState();
        // newRecapState() takes today's date from the clock, so the seeded day is set afterwards.
        // Setting it earlier would be lost, as the whole state is assigned.
        a->recap.date = "2025-03-14";
        a->switchPage("recaps");
    }
    void TearDown() override {
        ::unsetenv("TAVRICK_TIMEZONE");
        (void)locales::facility().setLocale("en");
    }
    // The source ids in list order, so comparing the result checks the order as well as the
    // selection.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& c : a->recap.choices) out.push_back(c.source.ID);
        return out;
    }
    // Saves a recap whose date, zone and language all differ from the fixture's draft, so a test
    // can tell an opened recap from the current form. The result is the record as SaveRecap
    // returned it, not the one built here.
    journal::Recap savedRecap(const std::string& markdown) {
        journal::Recap r;
        r.Date = "2025-03-13";
        r.Timezone = "Europe/Berlin";
        r.Language = "zh-Hans";
        r.Model = "gpt-fast";
        r.Markdown = markdown;
        r.Sources = {{"note", "E9", "Old work", "", "", {}, ""}};
        auto s = store->SaveRecap(r);
        EXPECT_TRUE(s.ok());
        return *s;
    }
    std::unique_ptr<app> a;
};

// SetUp made the draft while the UI was English. The language changes before the first refresh(),
// which has to pick up the new one; the second refresh() must not do so again.
TEST_F(RecapStateTest, FirstVisitTakesTheLanguageOnceAndLoadsTheDaysSourcesAllTickedAndCollapsed) {
    savedRecap("# Old");
    (void)locales::facility().setLocale("zh-Hans");
    a->refresh();
    EXPECT_TRUE(a->recap.initialized);
    EXPECT_EQ(a->recap.language, "zh-Hans");
    ASSERT_EQ(a->recap.history.size(), 1u);
    EXPECT_TRUE(a->recap.loaded);
    EXPECT_EQ(ids(), (std::vector<std::string>{"E1", "E2", "E3", "T1", "T2"}));
    for (const auto& c : a->recap.choices) EXPECT_TRUE(c.selected && !c.expanded) << c.source.ID;
    // The entry was stored with the folder /home/me/src/shop, and the source shows just its last
    // part.
    EXPECT_EQ(a->recap.choices[0].source.Project, "shop");
    EXPECT_EQ(a->recap.choices[3].source.Status, "done");

    // Later refreshes keep the user's language choice and the choices as they are.
    a->recap.language = "en";
    // One tick is removed by hand, so a refresh that rebuilt the list would show up as a tick that
    // came back.
    a->recap.choices[0].selected = false;
    a->refresh();
    EXPECT_EQ(a->recap.language, "en");
    EXPECT_FALSE(a->recap.choices[0].selected);

    recapCounts n = countChoices(a->recap.choices);
    EXPECT_EQ(n.journals, 3);
    EXPECT_EQ(n.todos, 2);
    EXPECT_EQ(n.selected, 4);
}

// A load that fails must report why and mark the sources as not matching the form, but leave the
// list on screen alone.
TEST_F(RecapStateTest, FailedSourceLoadsShowTheStoresMessageAndKeepTheList) {
    a->refresh();
    ASSERT_EQ(ids().size(), 5u);
    struct Case {
        const char* date;
        const char* zone;
        std::string err;
    };
    // The second date names the seeded day without the leading zero and is still refused, so the
    // format is checked strictly. A zone of blanks counts as missing, not as unknown.
    const Case cases[] = {
        {"2025-13-40", "UTC", "date must be YYYY-MM-DD"},
        {"2025-3-14", "UTC", "date must be YYYY-MM-DD"},
        {"2025-03-14", "  ", "recap timezone is required"},
        {"2025-03-14", "Mars/Olympus", "invalid timezone \"Mars/Olympus\""},
    };
    for (const Case& c : cases) {
        a->recap.date = c.date;
        a->recap.timezone = c.zone;
        a->loadRecapSources();
        EXPECT_EQ(a->err, c.err) << c.date << " " << c.zone;
        // This flag is what stops generateRecap() from using the old list, which remains visible
        // although it no longer matches the form.
        EXPECT_FALSE(a->recap.loaded);
        EXPECT_EQ(ids().size(), 5u) << "the previous list stays";
    }
    a->recap.date = "2025-03-14";
    a->recap.timezone = "UTC";
    a->recap.includeOpen = true;
    a->loadRecapSources();
    // The error of the last failing case is not cleared by the test, so the empty text shows that
    // a successful load clears it.
    EXPECT_EQ(a->err, "");
    EXPECT_TRUE(a->recap.loaded);
    // Todos by creation: the long-open one first.
    EXPECT_EQ(ids(), (std::vector<std::string>{"E1", "E2", "E3", "T3", "T1", "T2"}));
    EXPECT_EQ(a->recap.choices[3].source.Status, "open");
}

// The form's own errors (dates, the range, the zone) speak the UI's language, as everything else on
// the page does.
TEST_F(RecapStateTest, FormErrorsAreInTheUILanguage) {
    a->refresh();
    // The second case has a first day later than the impossible February 30th, and the format
    // error wins, so the dates are checked before their order. The fourth range counts both ends:
    // 365 days of 2025 plus two of 2026 make 367, one over the limit.
    struct Case {
        const char* span;
        const char* first;
        const char* date;
        const char* zone;
        const char* want[3];  // en, zh-Hans, zh-Hant
    } cases[] = {
        {kSpanDay, "", "2025-3-14", "UTC", {"date must be YYYY-MM-DD", "日期格式须为 YYYY-MM-DD", "日期格式須為 YYYY-MM-DD"}},
        {kSpanRange, "2025-03-01", "2025-02-30", "UTC",
         {"date must be YYYY-MM-DD", "日期格式须为 YYYY-MM-DD", "日期格式須為 YYYY-MM-DD"}},
        {kSpanRange, "2025-03-15", "2025-03-14", "UTC",
         {"the first day must not be after the last", "开始日期不能晚于结束日期", "開始日期不能晚於結束日期"}},
        {kSpanRange, "2025-01-01", "2026-01-02", "UTC",
         {"a report covers at most 366 days", "一份报告最多涵盖 366 天", "一份報告最多涵蓋 366 天"}},
        {kSpanWeek, "", "2025-03-14", " ", {"recap timezone is required", "请填写报告时区", "請填寫報告時區"}},
        {kSpanDay, "", "2025-03-14", "Mars/Olympus",
         {"invalid timezone \"Mars/Olympus\"", "无效的时区“Mars/Olympus”", "無效的時區「Mars/Olympus」"}},
    };
    const char* langs[] = {"en", "zh-Hans", "zh-Hant"};
    for (int l = 0; l < 3; ++l) {
        // The language is set before the load because err holds finished text, which would not
        // change with a later switch.
        ASSERT_TRUE(locales::facility().setLocale(langs[l]).ok());
        for (const Case& c : cases) {
            a->recap.span = c.span;
            a->recap.firstDate = c.first;
            a->recap.date = c.date;
            a->recap.timezone = c.zone;
            a->loadRecapSources();
            EXPECT_EQ(a->err, c.want[l]) << langs[l] << " " << c.first << " " << c.date << " " << c.zone;
            EXPECT_FALSE(a->recap.loaded);
        }
    }
}

// A week or a range whose days straddle a daylight-saving change, read in the system's zone: every day
// boundary in that zone (Sunday 23:30 in, the next Monday 00:30 out, whatever the offset when the
// draft was made), and the recap saved with the zone's name.
TEST_F(RecapStateTest, AWeekOrRangeAcrossADaylightSavingChangeKeepsToTheZonesDays) {
    // The four instants are UTC without a suffix; the loop adds the fraction and the Z when it
    // inserts them.
    struct Case {
        const char* name;
        const char* zone;
        const char* now;  // the draft is made then, on the other side of the change
        const char* span;
        const char* first;  // a range's first day
        const char* date;
        const char* firstDay;
        const char* lastDay;
        const char* before;  // the instant before the first day: out
        const char* start;   // in
        const char* end;     // in
        const char* after;   // the instant after the last day: out
    };
    // In Berlin's spring week, Monday 00:00 at +01:00 is 23:00Z on the 23rd, so 22:30Z is out and
    // 23:30Z is in. The week ends at 00:00 on the 31st at +02:00, which is 22:00Z on the 30th, so
    // 21:30Z is in and 22:30Z is out. Keeping the draft's +01:00 would move that end to 23:00Z and
    // wrongly let the last row in.
    const Case cases[] = {
        {"Berlin, spring forward in the week", "Europe/Berlin", "2025-03-24T12:00:00Z", kSpanWeek, "", "2025-03-26",
         "2025-03-24", "2025-03-30", "2025-03-23T22:30:00", "2025-03-23T23:30:00", "2025-03-30T21:30:00",
         "2025-03-30T22:30:00"},
        {"Berlin, fall back in the week", "Europe/Berlin", "2025-10-21T12:00:00Z", kSpanWeek, "", "2025-10-22",
         "2025-10-20", "2025-10-26", "2025-10-19T21:30:00", "2025-10-19T22:30:00", "2025-10-26T22:30:00",
         "2025-10-26T23:30:00"},
        {"New York, spring forward on the last day", "America/New_York", "2025-03-08T17:00:00Z", kSpanRange,
         "2025-03-08", "2025-03-09", "2025-03-08", "2025-03-09", "2025-03-08T04:30:00", "2025-03-08T05:30:00",
         "2025-03-10T03:30:00", "2025-03-10T04:30:00"},
        {"New York, fall back on the last day", "America/New_York", "2025-11-01T16:00:00Z", kSpanRange, "2025-11-01",
         "2025-11-02", "2025-11-01", "2025-11-02", "2025-11-01T03:30:00", "2025-11-01T04:30:00",
         "2025-11-03T04:30:00", "2025-11-03T05:30:00"},
        {"Sydney, autumn fall back in the week", "Australia/Sydney", "2025-04-01T00:00:00Z", kSpanWeek, "",
         "2025-04-02", "2025-03-31", "2025-04-06", "2025-03-30T12:30:00", "2025-03-30T13:30:00",
         "2025-04-06T13:30:00", "2025-04-06T14:30:00"},
        // Chile moves its clocks at midnight: the 7th has no 00:00 and starts at 01:00 (-03).
        {"Santiago, the first day's midnight skipped", "America/Santiago", "2025-09-06T12:00:00Z", kSpanRange,
         "2025-09-07", "2025-09-08", "2025-09-07", "2025-09-08", "2025-09-07T03:59:59", "2025-09-07T04:00:00",
         "2025-09-09T02:30:00", "2025-09-09T03:30:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp configured UTC, which would win over TZ, so it has to be unset for the system zone
        // to be used.
        ScopedEnv configured("TAVRICK_TIMEZONE", nullptr);
        ScopedEnv tz("TZ", c.zone);
        // Removes the seeded rows and the recap saved by the previous case, so the exact list of
        // ids and the single saved recap below hold for each case.
        recorder->exec("DELETE FROM entries; DELETE FROM todos; DELETE FROM recaps");
        const std::pair<const char*, const char*> rows[] = {
            {"before", c.before}, {"start", c.start}, {"end", c.end}, {"after", c.after}};
        for (const auto& [id, at] : rows) {
            test::EntryRow r;
            r.id = id;
            r.occurredAt = std::string(at) + ".000000000Z";
            r.kind = "milestone";
            r.summary = id;
            ASSERT_EQ(recorder->insert(r), SQLITE_OK);
        }
        {
            // The fixed clock covers only the making of the draft. Loading and saving happen after
            // it is gone, so the days must come from the form and the zone, not from the current
            // time.
            core::ScopedClock clock(*core::parseInstant(c.now));
            a->recap = newRecapState();
        }
        EXPECT_EQ(a->recap.timezone, c.zone);
        // Weeks start on Monday here: Wednesday 2025-03-26 stands for the 24th to the 30th. Like
        // the other fields, it is set after newRecapState(), which replaces the state.
        a->recap.firstWeekday = 1;
        a->recap.span = c.span;
        a->recap.firstDate = c.first;
        a->recap.date = c.date;
        a->loadRecapSources();
        ASSERT_TRUE(a->recap.loaded) << a->err;
        EXPECT_EQ(ids(), (std::vector<std::string>{"start", "end"}));

        // Gives a draft that saveRecap() accepts without any ChatGPT client, since an incomplete
        // one would not be saved.
        a->draftOutline();
        a->saveRecap();
        auto saved = store->Recaps();
        ASSERT_TRUE(saved.ok() && saved->size() == 1u);
        EXPECT_EQ(saved->front().Timezone, c.zone);
        EXPECT_EQ(saved->front().FirstDate, c.firstDay);
        // The saved date is the last day of the span, not the day entered: for the week around
        // 2025-03-26 it is 2025-03-30.
        EXPECT_EQ(saved->front().Date, c.lastDay);
    }
}

TEST_F(RecapStateTest, AFailingHistoryReadShowsTheErrorAndKeepsTheHistory) {
    savedRecap("# Old");
    a->refresh();
    ASSERT_EQ(a->recap.history.size(), 1u);
    // The sources column holds text that is not valid JSON, so this row can be stored but not read
    // back as a recap.
    recorder->exec("INSERT INTO recaps (id,date,timezone,language,model,markdown,sources,created_at,updated_at) VALUES ('BAD','2025-03-20','UTC','en','m','x','{not json','t','t')");
    a->refresh();
    EXPECT_FALSE(a->err.empty());
    // One bad row fails the whole read. The list is neither emptied nor filled with just the
    // readable rows.
    ASSERT_EQ(a->recap.history.size(), 1u) << "history unchanged";
}

TEST_F(RecapStateTest, GenerateWithNothingSelectedStartsNothing) {
    a->refresh();
    for (auto& c : a->recap.choices) c.selected = false;
    // A marker text: a generation that started would replace it.
    a->recap.report.Markdown = "kept";
    a->generateRecap();
    EXPECT_EQ(a->err, "") << "without a client Generate does nothing at all";

    // A client that is never reached: the check comes first.
    chatgpt::Config cfg;
    cfg.api = "http://127.0.0.1:9";
    cfg.issuer = cfg.api;
    auto client = chatgpt::Client::New(dir.file("chatgpt"), cfg);
    ASSERT_TRUE(client.ok()) << client.error().message();
    a->ai.client = std::move(*client);
    a->generateRecap();
    // With a client present the empty selection is reported, and before any request, so busy stays
    // false.
    EXPECT_EQ(a->err, "Select at least one source.");
    EXPECT_FALSE(a->ai.busy);
    EXPECT_EQ(a->recap.report.Markdown, "kept");

    // Nor while the sources do not match the form.
    a->err.clear();
    // A source is ticked again so that the selection check passes and only the loaded flag can
    // hold the generation back.
    a->recap.choices[0].selected = true;
    a->recap.loaded = false;
    a->generateRecap();
    EXPECT_FALSE(a->ai.busy);
    EXPECT_EQ(a->recap.report.Markdown, "kept");
}

// With unsaved changes, newRecap() and openRecap() do not act but park themselves in confirm.
// keepEditingRecap() drops the parked command and discardRecapDraft() runs it.
TEST_F(RecapStateTest, ReplacingADirtyDraftWaitsForTheQuestion) {
    const journal::Recap old = savedRecap("# Old");
    a->refresh();
    a->recap.report.Markdown = "my unsaved words";
    a->recap.dirty = true;
    a->recap.date = "2025-03-01";
    a->recap.tag = "ops";

    a->newRecap();
    ASSERT_TRUE(static_cast<bool>(a->recap.confirm));
    EXPECT_EQ(a->recap.report.Markdown, "my unsaved words");
    a->keepEditingRecap();
    EXPECT_FALSE(static_cast<bool>(a->recap.confirm));
    EXPECT_EQ(a->recap.report.Markdown, "my unsaved words");
    EXPECT_TRUE(a->recap.dirty);

    a->openRecap(old);
    ASSERT_TRUE(static_cast<bool>(a->recap.confirm));
    // The saved recap has an id and the draft has none, so an empty id shows that the opening is
    // still waiting.
    EXPECT_TRUE(a->recap.report.ID.empty());
    // The question replaced by another command's: Discard runs the last one asked.
    a->newRecap();
    {
        // The parked newRecap() takes today's date when it finally runs, so the clock is fixed
        // around the discard. On 2025-03-14 it finds the five seeded sources.
        core::ScopedClock clock(*core::parseInstant("2025-03-14T12:00:00Z"));
        a->discardRecapDraft();
    }
    EXPECT_FALSE(static_cast<bool>(a->recap.confirm));
    EXPECT_FALSE(a->recap.dirty);
    EXPECT_EQ(a->recap.report.Markdown, "");
    EXPECT_EQ(a->recap.date, "2025-03-14");
    EXPECT_EQ(a->recap.tag, "");
    EXPECT_EQ(ids().size(), 5u) << "today's sources";
    ASSERT_EQ(a->recap.history.size(), 1u) << "the history stays";

    // A clean draft is replaced at once.
    a->openRecap(old);
    EXPECT_FALSE(static_cast<bool>(a->recap.confirm));
    EXPECT_EQ(a->recap.report, old);
    // An opened recap counts as finished and unchanged, and is shown as a preview first.
    EXPECT_TRUE(a->recap.complete && a->recap.preview && !a->recap.dirty);

    // While a ChatGPT action runs nothing replaces the draft, not even a parked command.
    a->recap.dirty = true;
    a->newRecap();
    // Set by hand after the command was parked, so the discard itself has to check it. It is reset
    // below because no real action will end it.
    a->ai.busy = true;
    a->discardRecapDraft();
    EXPECT_EQ(a->recap.report, old);
    a->ai.busy = false;
}

// Whether a save inserts or updates depends on the report's id, which is empty for a new draft and
// filled in by the first save.
TEST_F(RecapStateTest, SavingInsertsThenUpdatesTheSameRecap) {
    a->refresh();
    journal::Recap draft;
    draft.Date = "2025-03-14";
    draft.Timezone = "UTC";
    draft.Language = "en";
    draft.Model = "gpt-fast";
    draft.Markdown = "# Friday";
    draft.Sources = {a->recap.choices[0].source};
    a->recap.report = draft;

    a->saveRecap();
    // complete is still false from newRecapState(), and the save is skipped.
    EXPECT_TRUE(a->recap.report.ID.empty()) << "an incomplete draft is not saved";
    a->recap.complete = true;
    a->recap.dirty = true;
    a->saveRecap();
    const std::string id = a->recap.report.ID;
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(a->recap.dirty);
    EXPECT_EQ(a->recap.message, "Saved");
    ASSERT_EQ(a->recap.history.size(), 1u);
    EXPECT_EQ(a->recap.history[0].ID, id);

    a->recap.report.Markdown = "# Friday, edited";
    a->recap.dirty = true;
    a->saveRecap();
    EXPECT_EQ(a->recap.report.ID, id);
    // Still one row: the second save changed the existing recap instead of adding another.
    ASSERT_EQ(a->recap.history.size(), 1u);
    EXPECT_EQ(a->recap.history[0].Markdown, "# Friday, edited");

    // A store failure keeps the draft as it is, still unsaved.
    recorder->exec("DELETE FROM recaps");
    // The row was deleted through the other connection while the report keeps its id, so the
    // update finds nothing to change.
    a->recap.report.Markdown = "# Friday, third";
    a->recap.dirty = true;
    // Cleared so that a "Saved" left from the earlier saves cannot be mistaken for a result of
    // this one.
    a->recap.message.clear();
    a->saveRecap();
    EXPECT_EQ(a->err, "recap not found");
    EXPECT_TRUE(a->recap.dirty);
    EXPECT_EQ(a->recap.report.Markdown, "# Friday, third");
    EXPECT_EQ(a->recap.message, "");
}

// Neither a load nor a complete draft is needed: the report's Markdown is copied as it stands,
// even when it is only part of a report.
TEST_F(RecapStateTest, CopyHandsTheMarkdownToTheClipboardHook) {
    std::string copied;
    a->hooks.copyText = [&](const std::string& t) { copied = t; };
    a->recap.report.Markdown = "# Partial";
    a->copyRecap();
    EXPECT_EQ(copied, "# Partial");
    EXPECT_EQ(a->recap.message, "Copied");
}

}  // namespace
}  // namespace tavrick::gui
