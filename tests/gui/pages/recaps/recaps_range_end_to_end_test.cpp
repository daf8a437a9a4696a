// The Recaps page end to end over several days: a Week and a Range generated through the loopback
// OpenAI server (the period's instructions, the ticked sources with the saved dailies as their own
// kind), saved with their first day and reopened from the history by their range's name; and the
// outline of a week, drafted on the machine while an account is connected, sending nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "gui/pages/recaps/recap_history.h"
#include "recaps_end_to_end_fixture.h"

namespace tavrick::gui {
namespace {

using test::FakeOpenAI;

class RecapsRangeEndToEndTest : public RecapsEndToEndTest {
protected:
    void SetUp() override {
        RecapsEndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        // A week of March 2025 (Monday the 10th to Sunday the 16th) and the Monday after it.
        recorder->add({{"W1", "2025-03-11T09:00:00.000000000Z", "UTC", "milestone", "Shipped the importer"},
                       {"W2", "2025-03-12T09:00:00.000000000Z", "UTC", "decision", "Chose SQLite for the cache"},
                       {"W3", "2025-03-17T09:00:00.000000000Z", "UTC", "note", "Planned the quarter"}});
        recorder->exec("INSERT INTO todos (id,title,details,project,tags,created_at,completed_at) VALUES "
                       "('WT','Write the migration notes','','','[]','2025-03-10T07:00:00Z','2025-03-13T11:00:00Z')");
        journal::Recap daily{"", "2025-03-11", "UTC", "en", "gpt-fast", "# Tuesday\n- Fixed the parser",
                             {{"note", "W0", "Fixed the parser", "", "", {}, ""}}, "", ""};
        auto saved = store->SaveRecap(daily);
        ASSERT_TRUE(saved.ok()) << saved.error().message();
        dailyID = saved->ID;
    }
    void tick(const std::string& id) {
        auto* row = find("recap-sources")->findChild<QWidget*>(QString::fromStdString(id));
        ASSERT_NE(row, nullptr) << id;
        auto* check = row->findChild<QCheckBox*>("source-check");
        QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(8, check->height() / 2));
        test::settle();
    }
    // The last report request: its instructions and its payload's days and sources ("kind:title").
    struct sent {
        std::string instructions, first, last;
        std::vector<std::string> sources;
    };
    sent lastSent() {
        std::lock_guard l(m);
        sent out;
        auto body = nlohmann::json::parse(lastRequest, nullptr, false);
        if (body.is_discarded()) return out;
        out.instructions = body.value("instructions", "");
        auto payload = nlohmann::json::parse(body["input"][0].value("content", ""), nullptr, false);
        if (payload.is_discarded()) return out;
        out.first = payload.value("FirstDate", "");
        out.last = payload.value("LastDate", "");
        for (const auto& s : payload["Sources"])
            out.sources.push_back(s.value("Kind", "") + ":" + s.value("Title", "") + "@" + s.value("Day", ""));
        return out;
    }
    std::string dailyID;
};

TEST_F(RecapsRangeEndToEndTest, AWeekAndARangeGenerateSaveAndReopenByTheirDays) {
    const QString thin = QString::fromUtf8("\u2009–\u2009");
    const struct Case {
        const char* span;
        const char* first;  // the range's first day; "" for a week
        const char* date;
        const char* count;
        const char* untick;  // a source left out of the request
        std::vector<std::string> sent;
        const char* wantFirst;
        const char* wantLast;
        QString days;
    } cases[] = {
        {"week", "", "2025-03-12", "2 journal · 1 todos · 1 recaps · 4 selected", "W2",
         {"milestone:Shipped the importer@2025-03-11", "todo:Write the migration notes@2025-03-13",
          "recap:2025-03-11@2025-03-11"},
         "2025-03-10", "2025-03-16", "Mar 10" + thin + "16, 2025"},
        {"range", "2025-03-11", "2025-03-17", "3 journal · 1 todos · 1 recaps · 5 selected", "W1",
         {"decision:Chose SQLite for the cache@2025-03-12", "note:Planned the quarter@2025-03-17",
          "todo:Write the migration notes@2025-03-13", "recap:2025-03-11@2025-03-11"},
         "2025-03-11", "2025-03-17", "Mar 11" + thin + "17, 2025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        click("new-recap");
        if (shown("recap-confirm")) click("recap-discard");
        render();
        a().recap.firstWeekday = 1;  // Monday weeks, whatever the machine's region
        click((std::string("recap-span-") + c.span).c_str());
        render();
        if (*c.first) retype("recap-first-date", c.first);
        retype("recap-date", c.date);
        click("load-sources");
        render();
        ASSERT_FALSE(shown("recap-error")) << label("recap-error").toStdString();
        if (*c.first)
            EXPECT_FALSE(shown("recap-days")) << "a range shows its days in its own fields";
        else
            EXPECT_EQ(label("recap-days"), c.days) << "a week names the days it resolved to";
        EXPECT_EQ(label("recap-source-count"), QString::fromUtf8(c.count));
        tick(c.untick);
        render();
        ASSERT_TRUE(enabled("generate-recap"));

        // The report streams into the draft.
        stream({FakeOpenAI::delta("# Report\n"), FakeOpenAI::delta("\n- Importer shipped"), FakeOpenAI::completed()});
        click("generate-recap");
        gate.release(10);
        ASSERT_TRUE(waitForDraft("# Report\n\n- Importer shipped"));
        ASSERT_TRUE(test::waitUntil([&] { return !a().ai.busy; }));
        render();
        EXPECT_FALSE(shown("recap-ai-error")) << label("recap-ai-error").toStdString();
        EXPECT_TRUE(enabled("save-recap"));

        // The request asked for a report of the period, over the ticked sources only, the daily among them.
        const sent s = lastSent();
        EXPECT_TRUE(s.instructions.starts_with(
            "Write a concise factual work report for the period from FirstDate to LastDate in English using"))
            << s.instructions;
        EXPECT_NE(s.instructions.find("Sources of kind recap are daily reports"), std::string::npos);
        EXPECT_EQ(s.first, c.wantFirst);
        EXPECT_EQ(s.last, c.wantLast);
        EXPECT_EQ(s.sources, c.sent);

        // Saved with its first day; the history and the reopened summary name the range.
        click("save-recap");
        render();
        const std::string id = a().recap.report.ID;
        ASSERT_FALSE(id.empty());
        auto stored = store->Recaps();
        ASSERT_TRUE(stored.ok());
        auto it = std::find_if(stored->begin(), stored->end(), [&](const journal::Recap& r) { return r.ID == id; });
        ASSERT_NE(it, stored->end());
        EXPECT_EQ(it->FirstDate, c.wantFirst);
        EXPECT_EQ(it->Date, c.wantLast);
        EXPECT_EQ(it->Markdown, "# Report\n\n- Importer shipped");
        EXPECT_EQ(it->Sources.size(), c.sent.size());
        ASSERT_TRUE(test::waitUntil([&] { return find<RecapHistory>("recap-history")->entry(id) != nullptr; }));
        auto* entry = find<RecapHistory>("recap-history")->entry(id);
        EXPECT_TRUE(entry->accessibleName().startsWith(c.days + " ")) << entry->accessibleName().toStdString();
        click("new-recap");
        render();
        EXPECT_EQ(draft(), "");
        QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, entry->rect().center());
        render();
        EXPECT_EQ(a().recap.report.ID, id);
        EXPECT_EQ(label("recap-summary"), c.days + " · UTC · English");
    }
}

TEST_F(RecapsRangeEndToEndTest, TheOutlineOfAWeekIsDraftedHereWhileAnAccountIsConnected) {
    a().recap.firstWeekday = 1;
    click("recap-span-week");
    retype("recap-date", "2025-03-14");
    click("load-sources");
    render();
    ASSERT_TRUE(shown("using-chatgpt-plan"));
    ASSERT_TRUE(enabled("draft-outline"));
    click("draft-outline");
    render();
    EXPECT_EQ(draft().toStdString(), "# Work report 2025-03-10 – 2025-03-16\n"
                                     "\n## 2025-03-11\n"
                                     "\n- Fixed the parser\n"
                                     "\n### Completed\n\n- Shipped the importer\n"
                                     "\n## 2025-03-12\n"
                                     "\n### Decisions\n\n- Chose SQLite for the cache\n"
                                     "\n## 2025-03-13\n"
                                     "\n### Completed\n\n- Write the migration notes\n");
    EXPECT_FALSE(a().ai.busy);
    EXPECT_TRUE(enabled("save-recap"));
    std::lock_guard l(m);
    EXPECT_EQ(lastRequest, "") << "no report request";
}

}  // namespace
}  // namespace tavrick::gui
