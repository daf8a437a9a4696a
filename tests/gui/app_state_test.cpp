// The main window's state on a real store, without a display.
#include <gtest/gtest.h>

#include "chatgpt/client.h"
#include "gui/app.h"
#include "gui/fixture.h"

namespace tavrick::gui {
namespace {

using test::StoreTest;

class AppState : public StoreTest {};

TEST_F(AppState, NewAppDefaultsAndFirstListing) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "first"},
                   {"b", test::at(2025, 3, 14, 10, 0), "UTC", "decision", "second"}});
    auto a = newApp(*store);
    EXPECT_EQ(a->page, "");
    EXPECT_EQ(a->shownPage(), "journal");
    EXPECT_EQ(a->kind, "All events");
    EXPECT_EQ(a->limit, 100);
    EXPECT_EQ(a->todoLimit, 100);
    EXPECT_EQ(a->todoStatus, "open");
    EXPECT_EQ(a->store, store.get());
    EXPECT_TRUE(a->tag.empty());
    EXPECT_FALSE(a->untagged);
    EXPECT_FALSE(a->editor.has_value());
    EXPECT_FALSE(a->dataBusy);
    EXPECT_FALSE(a->aiBusy);
    EXPECT_FALSE(a->ai);
    ASSERT_EQ(a->entries.size(), 2u);
    EXPECT_EQ(a->entries[0].ID, "b");
    EXPECT_EQ(a->selected, "b");
    EXPECT_EQ(a->total, 2);
    EXPECT_EQ(a->untaggedCount, 2);
    EXPECT_TRUE(a->err.empty());
    // post runs at once until the shell replaces it; background runs on another thread.
    bool ran = false;
    a->post([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(AppState, RefreshBuildsTheFilterAndResetRestoresLimits) {
    recorder->add(test::series(150));
    recorder->add({{"d1", test::at(2024, 1, 2, 9, 0), "UTC", "decision", "Fix the parser", "", "", "[\"api\"]"}});
    auto a = newApp(*store);
    EXPECT_EQ(a->entries.size(), 100u);

    a->limit = 200;
    a->refresh();
    EXPECT_EQ(a->entries.size(), 151u);
    EXPECT_EQ(a->limit, 200);

    a->kind = "decision";
    a->todoLimit = 300;
    a->reset();
    EXPECT_EQ(a->limit, 100);
    EXPECT_EQ(a->todoLimit, 100);
    ASSERT_EQ(a->entries.size(), 1u);
    EXPECT_EQ(a->selected, "d1");

    a->kind = "All events";
    a->query = "FIX";
    a->reset();
    ASSERT_EQ(a->entries.size(), 1u);
    a->query.clear();
    a->tag = "api";
    a->reset();
    ASSERT_EQ(a->entries.size(), 1u);
    a->tag.clear();
    a->untagged = true;
    a->reset();
    EXPECT_EQ(a->entries.size(), 100u);
}

TEST_F(AppState, SelectionSurvivesWhileListedElseMovesToFirst) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha"},
                   {"b", test::at(2025, 3, 14, 10, 0), "UTC", "milestone", "beta"},
                   {"c", test::at(2025, 3, 14, 11, 0), "UTC", "milestone", "gamma"}});
    auto a = newApp(*store);
    a->selected = "a";
    a->refresh();
    EXPECT_EQ(a->selected, "a");
    a->query = "beta";
    a->reset();
    EXPECT_EQ(a->selected, "b");
    a->query.clear();
    a->reset();
    EXPECT_EQ(a->selected, "b") << "the old selection does not come back";
    a->query = "nothing matches";
    a->reset();
    EXPECT_EQ(a->selected, "");
    EXPECT_TRUE(a->entries.empty());
}

TEST_F(AppState, FailingReloadKeepsListSelectionAndCounts) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"x\"]"}});
    auto a = newApp(*store);
    ASSERT_EQ(a->entries.size(), 1u);
    struct tc {
        std::string since, until, want;
    };
    for (const tc& c : {tc{"2025-3-1", "", "date must be YYYY-MM-DD"}, tc{"2025-03-02", "2025-03-01", "since must not be after until"}}) {
        a->since = c.since;
        a->until = c.until;
        a->reset();
        EXPECT_NE(a->err.find(c.want), std::string::npos) << a->err;
        ASSERT_EQ(a->entries.size(), 1u);
        EXPECT_EQ(a->selected, "a");
        EXPECT_EQ(a->total, 1);
        ASSERT_EQ(a->tagCounts.size(), 1u);
    }
    a->since.clear();
    a->until.clear();
    a->refresh();
    EXPECT_TRUE(a->err.empty());
}

TEST_F(AppState, TagFilterIsRememberedPerPage) {
    auto a = newApp(*store);
    a->switchPage("journal");
    a->tag = "api";
    a->switchPage("todos");
    EXPECT_EQ(a->tag, "");
    EXPECT_FALSE(a->untagged);
    a->untagged = true;
    a->switchPage("recaps");
    EXPECT_EQ(a->tag, "api") << "Recaps carries the Journal's tag";
    EXPECT_FALSE(a->untagged);
    a->tag = "changed on recaps";
    a->switchPage("settings");
    EXPECT_EQ(a->tag, "api") << "leaving Recaps does not store its tag";
    a->switchPage("journal");
    EXPECT_EQ(a->tag, "api");
    a->switchPage("todos");
    EXPECT_EQ(a->tag, "");
    EXPECT_TRUE(a->untagged);
    a->switchPage("nowhere");
    EXPECT_EQ(a->shownPage(), "journal");
    EXPECT_EQ(a->tag, "api");
}

TEST_F(AppState, SettingsStartsLoadingAccountsOnlyWhenNeeded) {
    auto a = newApp(*store);
    int loads = 0;
    a->loadProfiles = [&] { ++loads; };
    a->switchPage("settings");
    EXPECT_EQ(loads, 0) << "no client, nothing to load";
    auto client = chatgpt::Client::New(dir.file("chatgpt"));
    ASSERT_TRUE(client.ok()) << client.error().message();
    a->ai = std::move(*client);
    a->switchPage("settings");
    EXPECT_EQ(loads, 1);
    a->aiBusy = true;
    a->switchPage("settings");
    EXPECT_EQ(loads, 1);
    a->aiBusy = false;
    a->aiLoaded = true;
    a->switchPage("settings");
    EXPECT_EQ(loads, 1);
}

TEST_F(AppState, TagCountsFollowThePageAndStatus) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"api\",\"docs\"]"},
                   {"b", test::at(2025, 3, 14, 10, 0), "UTC", "milestone", "beta", "", "", "[\"api\"]"},
                   {"c", test::at(2025, 3, 14, 11, 0), "UTC", "milestone", "gamma"}});
    auto a = newApp(*store);
    ASSERT_EQ(a->tagCounts.size(), 2u);
    EXPECT_EQ(a->tagCounts[0].Name, "api");
    EXPECT_EQ(a->tagCounts[0].Count, 2);
    EXPECT_EQ(a->total, 3);
    EXPECT_EQ(a->untaggedCount, 1);

    ASSERT_TRUE(store->AddTodo("todo", "", "", {"ops"}).ok());
    a->switchPage("todos");
    a->refresh();
    ASSERT_EQ(a->tagCounts.size(), 1u);
    EXPECT_EQ(a->tagCounts[0].Name, "ops");
    EXPECT_EQ(a->total, 1);
    a->todoStatus = "done";
    a->refresh();
    EXPECT_TRUE(a->tagCounts.empty());
    EXPECT_EQ(a->total, 0);
    a->switchPage("journal");
    a->refresh();
    EXPECT_EQ(a->tagCounts.size(), 2u);
}

// The sidebar counts follow every change, whoever made it, although filters alone do not change them.
TEST_F(AppState, TagCountsSeeEveryChangeOfOtherConnectionsAndOurOwn) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"api\"]"}});
    auto a = newApp(*store);
    ASSERT_EQ(a->total, 1);
    a->query = "alp";
    a->reset();
    EXPECT_EQ(a->total, 1) << "filters do not change the counts";

    recorder->add({{"b", test::at(2025, 3, 14, 10, 0), "UTC", "milestone", "beta", "", "", "[\"new\"]"}});
    a->query = "alph";
    a->reset();
    EXPECT_EQ(a->total, 2) << "a second connection's entry updates the counts on the next reload";
    ASSERT_EQ(a->tagCounts.size(), 2u);

    a->switchPage("todos");
    a->refresh();
    EXPECT_EQ(a->total, 0);
    ASSERT_TRUE(store->AddTodo("mine", "", "", {"own"}).ok());
    a->refresh();
    EXPECT_EQ(a->total, 1) << "our own write is seen too";
    recorder->exec("UPDATE todos SET tags = '[]'");
    a->refresh();
    EXPECT_EQ(a->untaggedCount, 1);
}

}  // namespace
}  // namespace tavrick::gui
