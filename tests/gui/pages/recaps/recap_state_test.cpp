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
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(NewRecapStateTest, TodayInTheDisplayZoneAndTheUILanguage) {
    struct Case {
        const char* name;
        const char* tavrickZone;  // null: unset
        const char* tz;           // the system zone
        const char* at;
        const char* date;
        const char* zone;
    };
    const Case cases[] = {
        {"configured IANA zone, already tomorrow there", "Asia/Tokyo", "UTC", "2025-03-14T16:00:00Z", "2025-03-15",
         "Asia/Tokyo"},
        {"configured offset", "-05:00", "UTC", "2025-03-14T03:00:00Z", "2025-03-13", "-05:00"},
        {"configured UTC", "UTC", "Asia/Tokyo", "2025-03-14T23:30:00Z", "2025-03-14", "UTC"},
        {"system zone in summer time: its offset", nullptr, "Europe/Berlin", "2025-07-01T22:30:00Z", "2025-07-02",
         "+02:00"},
        {"system zone west of UTC", nullptr, "America/New_York", "2025-01-10T02:00:00Z", "2025-01-09", "-05:00"},
        {"system UTC", nullptr, "UTC", "2025-01-10T02:00:00Z", "2025-01-10", "+00:00"},
        {"unknown configured zone falls back to the system's", "Mars/Olympus", "Asia/Kolkata", "2025-01-10T20:00:00Z",
         "2025-01-11", "+05:30"},
    };
    for (const Case& c : cases) {
        ScopedEnv zone("TAVRICK_TIMEZONE", c.tavrickZone);
        ScopedEnv tz("TZ", c.tz);
        core::ScopedClock clock(*core::parseInstant(c.at));
        recapState s = newRecapState();
        EXPECT_EQ(s.date, c.date) << c.name;
        EXPECT_EQ(s.timezone, c.zone) << c.name;
    }
    (void)locales::facility().setLocale("zh-Hant");
    recapState s = newRecapState();
    EXPECT_EQ(s.language, "zh-Hant");
    EXPECT_FALSE(s.loaded || s.dirty || s.complete || s.preview || s.initialized || s.includeOpen);
    EXPECT_TRUE(s.tag.empty() && s.model.empty() && s.choices.empty() && s.report.Markdown.empty());
    (void)locales::facility().setLocale("en");
}

TEST(WriteRecapTest, NewFileHoldsTheMarkdownAndALineFeedForTheOwnerOnly) {
    test::TempDir dir;
    journal::Recap r;
    r.Date = "2025-03-14";
    r.Markdown = "# Done\n\n- Shipped 汉字";
    EXPECT_EQ(suggestedRecapName(r), "tavrick-recap-2025-03-14.md");

    const std::string path = dir.file("report.md");
    ASSERT_TRUE(writeRecap(path, r).ok());
    EXPECT_EQ(test::readFile(path), "# Done\n\n- Shipped 汉字\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Never overwrites: the system's message, the file as it was.
    r.Markdown = "other";
    auto again = writeRecap(path, r);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().message().find("File exists"), std::string::npos) << again.error().message();
    EXPECT_EQ(test::readFile(path), "# Done\n\n- Shipped 汉字\n");

    // No folder: fails and leaves nothing behind.
    const std::string lost = dir.file("missing/report.md");
    EXPECT_FALSE(writeRecap(lost, r).ok());
    EXPECT_FALSE(std::filesystem::exists(lost));
}

class RecapStateTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ::setenv("TAVRICK_TIMEZONE", "UTC", 1);
        (void)locales::facility().setLocale("en");
        test::seedDay(*recorder, "2025-03-14");
        a = newApp(*store);
        a->recap = newRecapState();
        a->recap.date = "2025-03-14";
        a->switchPage("recaps");
    }
    void TearDown() override {
        ::unsetenv("TAVRICK_TIMEZONE");
        (void)locales::facility().setLocale("en");
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& c : a->recap.choices) out.push_back(c.source.ID);
        return out;
    }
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
    EXPECT_EQ(a->recap.choices[0].source.Project, "shop");
    EXPECT_EQ(a->recap.choices[3].source.Status, "done");

    // Later refreshes keep the user's language choice and the choices as they are.
    a->recap.language = "en";
    a->recap.choices[0].selected = false;
    a->refresh();
    EXPECT_EQ(a->recap.language, "en");
    EXPECT_FALSE(a->recap.choices[0].selected);

    recapCounts n = countChoices(a->recap.choices);
    EXPECT_EQ(n.journals, 3);
    EXPECT_EQ(n.todos, 2);
    EXPECT_EQ(n.selected, 4);
}

TEST_F(RecapStateTest, FailedSourceLoadsShowTheStoresMessageAndKeepTheList) {
    a->refresh();
    ASSERT_EQ(ids().size(), 5u);
    struct Case {
        const char* date;
        const char* zone;
        std::string err;
    };
    const Case cases[] = {
        {"2025-13-40", "UTC", "date must be YYYY-MM-DD"},
        {"2025-3-14", "UTC", "date must be YYYY-MM-DD"},
        {"2025-03-14", "  ", "recap timezone is required"},
        {"2025-03-14", "Mars/Olympus", "invalid timezone \"Mars/Olympus\": unknown time zone Mars/Olympus"},
    };
    for (const Case& c : cases) {
        a->recap.date = c.date;
        a->recap.timezone = c.zone;
        a->loadRecapSources();
        EXPECT_EQ(a->err, c.err) << c.date << " " << c.zone;
        EXPECT_FALSE(a->recap.loaded);
        EXPECT_EQ(ids().size(), 5u) << "the previous list stays";
    }
    a->recap.date = "2025-03-14";
    a->recap.timezone = "UTC";
    a->recap.includeOpen = true;
    a->loadRecapSources();
    EXPECT_EQ(a->err, "");
    EXPECT_TRUE(a->recap.loaded);
    // Todos by creation: the long-open one first.
    EXPECT_EQ(ids(), (std::vector<std::string>{"E1", "E2", "E3", "T3", "T1", "T2"}));
    EXPECT_EQ(a->recap.choices[3].source.Status, "open");
}

TEST_F(RecapStateTest, AFailingHistoryReadShowsTheErrorAndKeepsTheHistory) {
    savedRecap("# Old");
    a->refresh();
    ASSERT_EQ(a->recap.history.size(), 1u);
    recorder->exec("INSERT INTO recaps (id,date,timezone,language,model,markdown,sources,created_at,updated_at) VALUES ('BAD','2025-03-20','UTC','en','m','x','{not json','t','t')");
    a->refresh();
    EXPECT_FALSE(a->err.empty());
    ASSERT_EQ(a->recap.history.size(), 1u) << "history unchanged";
}

TEST_F(RecapStateTest, GenerateWithNothingSelectedStartsNothing) {
    a->refresh();
    for (auto& c : a->recap.choices) c.selected = false;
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
    EXPECT_EQ(a->err, "Select at least one source.");
    EXPECT_FALSE(a->ai.busy);
    EXPECT_EQ(a->recap.report.Markdown, "kept");

    // Nor while the sources do not match the form.
    a->err.clear();
    a->recap.choices[0].selected = true;
    a->recap.loaded = false;
    a->generateRecap();
    EXPECT_FALSE(a->ai.busy);
    EXPECT_EQ(a->recap.report.Markdown, "kept");
}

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
    EXPECT_TRUE(a->recap.report.ID.empty());
    // The question replaced by another command's: Discard runs the last one asked.
    a->newRecap();
    {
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
    EXPECT_TRUE(a->recap.complete && a->recap.preview && !a->recap.dirty);

    // While a ChatGPT action runs nothing replaces the draft, not even a parked command.
    a->recap.dirty = true;
    a->newRecap();
    a->ai.busy = true;
    a->discardRecapDraft();
    EXPECT_EQ(a->recap.report, old);
    a->ai.busy = false;
}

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
    ASSERT_EQ(a->recap.history.size(), 1u);
    EXPECT_EQ(a->recap.history[0].Markdown, "# Friday, edited");

    // A store failure keeps the draft as it is, still unsaved.
    recorder->exec("DELETE FROM recaps");
    a->recap.report.Markdown = "# Friday, third";
    a->recap.dirty = true;
    a->recap.message.clear();
    a->saveRecap();
    EXPECT_EQ(a->err, "recap not found");
    EXPECT_TRUE(a->recap.dirty);
    EXPECT_EQ(a->recap.report.Markdown, "# Friday, third");
    EXPECT_EQ(a->recap.message, "");
}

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
