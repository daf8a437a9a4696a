// The Recaps page over several days: the span choice, the count line with saved dailies, the payload
// warning, the outline drafted with no account, and a range saved and reopened from the history.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>

#include "gui/widget_fixture.h"
#include "journal/recap_outline.h"
#include "recap_fixture.h"

namespace tavrick::gui {
namespace {

class RecapsRangeTest : public test::RecapsWindowTest {
protected:
    // A daily saved on 2025-03-12 (in the week of the 14th, a Friday).
    journal::Recap saveDaily() {
        journal::Recap r{"", "2025-03-12", "UTC", "en", "gpt-fast", "# Wednesday\n- parser", {{"note", "E0", "x", "", "", {}, ""}},
                         "", ""};
        return *store->SaveRecap(r);
    }
};

TEST_F(RecapsRangeTest, AWeekFromTheDailiesDraftedWithNoAccountSavedAndReopened) {
    auto daily = saveDaily();
    openRecaps();
    state->recap.firstWeekday = 1;  // Monday weeks, whatever the machine's region
    EXPECT_TRUE(find<SelectButton>("recap-span-day")->isChecked());
    EXPECT_FALSE(shown("recap-first-date"));
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 5 selected");

    press("recap-span-week");
    EXPECT_TRUE(find<SelectButton>("recap-span-week")->isChecked());
    EXPECT_FALSE(find<SelectButton>("recap-span-day")->isChecked());
    // The chosen span is seen as well as heard: its button is filled, the others are alike.
    QTest::mouseMove(find<QWidget>("recap-source-count"));
    auto fill = [&](const char* key) {
        const QImage shot = find<QWidget>(key)->grab().toImage();
        return shot.pixelColor(5, shot.height() / 2);
    };
    EXPECT_NE(fill("recap-span-week"), fill("recap-span-day"));
    EXPECT_EQ(fill("recap-span-day"), fill("recap-span-range"));
    EXPECT_EQ(text("recap-days"), QString::fromUtf8("Mar 10\u2009–\u200916, 2025"));
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 1 recaps · 6 selected");
    auto* dailyRow = find<QWidget>("recap-sources")->findChild<QWidget*>(QString::fromStdString(daily.ID));
    ASSERT_NE(dailyRow, nullptr);
    EXPECT_TRUE(dailyRow->findChild<QCheckBox*>("source-check")->isChecked());
    EXPECT_EQ(dailyRow->findChild<QCheckBox*>("source-check")->text(), "2025-03-12");
    EXPECT_FALSE(shown("recap-payload-warning"));

    // No ChatGPT client at all: Generate cannot run, the outline can.
    EXPECT_FALSE(enabled("generate-recap"));
    ASSERT_TRUE(enabled("draft-outline"));
    press("draft-outline");
    const std::string md = find<QPlainTextEdit>("recap-markdown")->toPlainText().toStdString();
    // Day by day: the Wednesday's daily gives its sections, the Friday its items.
    EXPECT_EQ(md, "# Work report 2025-03-10 – 2025-03-16\n"
                  "\n## 2025-03-12\n"
                  "\n- parser\n"
                  "\n## 2025-03-14\n"
                  "\n### Completed\n\n- Shipped the importer (shop) #api #docs\n- Write the migration notes (ops) #ops\n"
                  "- Review the release\n"
                  "\n### Decisions\n\n- Chose SQLite for the cache\n"
                  "\n### Notes\n\n- Paired on the parser\n");
    EXPECT_TRUE(enabled("save-recap"));
    EXPECT_TRUE(enabled("export-recap"));

    press("save-recap");
    ASSERT_TRUE(test::waitUntil([&] { return state->recap.history.size() == 2; }));
    render();
    const journal::Recap saved = state->recap.report;
    EXPECT_EQ(saved.FirstDate, "2025-03-10");
    EXPECT_EQ(saved.Date, "2025-03-16");
    EXPECT_EQ(saved.Model, journal::kOutlineModel);
    EXPECT_EQ(saved.Sources.size(), 6u);
    EXPECT_EQ(suggestedRecapName(saved), "tavrick-recap-2025-03-10_2025-03-16.md");

    // The history names the range in the UI language; reopened, the summary does too.
    auto* entry = find<QWidget>("recap-history")->findChild<QWidget*>(QString::fromStdString(saved.ID));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->accessibleName().startsWith(QString::fromUtf8("Mar 10\u2009–\u200916, 2025 ")))
        << entry->accessibleName().toStdString();
    press("new-recap");
    state->openRecap(state->recap.history.front());
    render();
    EXPECT_EQ(state->recap.report.ID, saved.ID);
    EXPECT_TRUE(text("recap-summary").startsWith(QString::fromUtf8("Mar 10\u2009–\u200916, 2025 · UTC")))
        << text("recap-summary").toStdString();
}

TEST_F(RecapsRangeTest, ARangeWithItsFirstDayAndTheOutlineInEachLanguage) {
    openRecaps();
    press("recap-span-range");
    ASSERT_TRUE(shown("recap-first-date"));
    EXPECT_EQ(find<QLineEdit>("recap-first-date")->accessibleName(), "First day");
    EXPECT_EQ(find<QLineEdit>("recap-date")->accessibleName(), "Last day");
    type("recap-first-date", "2025-03-15");
    type("recap-date", "2025-03-14");
    press("load-sources");
    EXPECT_EQ(text("recap-error"), "the first day must not be after the last");
    type("recap-first-date", "2025-03-13");
    press("load-sources");
    EXPECT_FALSE(shown("recap-error"));
    EXPECT_EQ(text("recap-source-count"), "3 journal · 2 todos · 0 recaps · 5 selected");

    struct Case {
        const char* language;
        const char* head;
    } cases[] = {{"en", "# Work report 2025-03-13 – 2025-03-14\n\n## 2025-03-14\n\n### Completed\n"},
                 {"zh-Hans", "# 工作报告 2025-03-13 – 2025-03-14\n\n## 2025-03-14\n\n### 已完成\n"},
                 {"zh-Hant", "# 工作報告 2025-03-13 – 2025-03-14\n\n## 2025-03-14\n\n### 已完成\n"}};
    for (const auto& c : cases) {
        state->recap.language = c.language;
        state->recap.dirty = false;  // each outline replaces the last
        render();
        press("draft-outline");
        const std::string md = find<QPlainTextEdit>("recap-markdown")->toPlainText().toStdString();
        EXPECT_TRUE(md.starts_with(c.head)) << c.language << "\n" << md;
        EXPECT_EQ(state->recap.report.Language, c.language);
        EXPECT_EQ(state->recap.report.FirstDate, "2025-03-13");
    }
}

TEST_F(RecapsRangeTest, TheCountLineWarnsBeforeGenerateWhenOverTheBound) {
    // Three entries of 100 KiB each: about 300 KiB with the day's others.
    std::string big(100 * 1024, 'x');
    for (const char* id : {"B1", "B2", "B3"}) {
        test::EntryRow r;
        r.id = id;
        r.occurredAt = "2025-03-14T13:00:00.000000000Z";
        r.summary = std::string("Big ") + id;
        r.details = big;
        ASSERT_EQ(recorder->insert(r), SQLITE_OK);
    }
    openRecaps();
    EXPECT_TRUE(shown("recap-payload-warning"));
    EXPECT_EQ(text("recap-payload-warning"),
              "Selected content exceeds 256 KiB, more than one request may carry: untick about 2 sources.");
    auto* row = find<QWidget>("recap-sources")->findChild<QWidget*>("B1");
    ASSERT_NE(row, nullptr);
    auto* c = row->findChild<QCheckBox*>("source-check");
    tick(c);
    render();
    EXPECT_FALSE(shown("recap-payload-warning"));

    // Pressed over the bound (ticked again), Generate fails with the bound's own message, sending nothing.
    tick(c);
    chatgpt::Config cfg;
    cfg.api = cfg.issuer = "http://127.0.0.1:9";
    state->ai.client = std::move(*chatgpt::Client::New(dir.file("chatgpt"), cfg));
    render();
    press("generate-recap");
    ASSERT_TRUE(test::waitUntil([&] { return !state->ai.busy; }));
    render();
    EXPECT_EQ(text("recap-ai-error"), "Operation failed: selected content exceeds 256 KiB; select fewer sources");
}

}  // namespace
}  // namespace tavrick::gui
