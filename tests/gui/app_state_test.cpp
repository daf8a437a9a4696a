// The main window's state on a real store, without a display.
#include <gtest/gtest.h>

#include "chatgpt/client.h"
#include "gui/app.h"
#include "gui/fixture.h"

namespace tavrick::gui {
namespace {

using test::StoreTest;

// Entries go in through the recorder and are read back through the store, both on one database
// file made anew for each test. Tests add their starting entries before newApp, because it already
// does the first listing.
class AppState : public StoreTest {};

TEST_F(AppState, NewAppDefaultsAndFirstListing) {
    // Added oldest first but listed newest first, so b leads the list and becomes the initial
    // selection. Neither has tags, which makes both count as untagged.
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "first"},
                   {"b", test::at(2025, 3, 14, 10, 0), "UTC", "decision", "second"}});
    auto a = newApp(*store);
    // The page stays empty until a switch, and shownPage falls back to the Journal.
    EXPECT_EQ(a->page, "");
    EXPECT_EQ(a->shownPage(), "journal");
    EXPECT_EQ(a->journal.kind, "All events");
    EXPECT_EQ(a->journal.limit, 100);
    EXPECT_EQ(a->todos.limit, 100);
    EXPECT_EQ(a->todos.status, "open");
    EXPECT_EQ(a->store, store.get());
    EXPECT_TRUE(a->sidebar.tag.empty());
    EXPECT_FALSE(a->sidebar.untagged);
    EXPECT_FALSE(a->todos.editor.has_value());
    EXPECT_FALSE(a->data.busy);
    EXPECT_FALSE(a->ai.busy);
    EXPECT_FALSE(a->ai.client);
    ASSERT_EQ(a->journal.entries.size(), 2u);
    EXPECT_EQ(a->journal.entries[0].ID, "b");
    EXPECT_EQ(a->journal.selected, "b");
    EXPECT_EQ(a->sidebar.total, 2);
    EXPECT_EQ(a->sidebar.untaggedCount, 2);
    EXPECT_TRUE(a->err.empty());
    // post runs at once until the shell replaces it; background runs on another thread.
    bool ran = false;
    a->hooks.post([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(AppState, RefreshBuildsTheFilterAndResetRestoresLimits) {
    recorder->add(test::series(150));
    // The one entry this test finds by kind, by text and by tag, so each of those filters must
    // narrow the list to exactly this one.
    recorder->add({{"d1", test::at(2024, 1, 2, 9, 0), "UTC", "decision", "Fix the parser", "", "", "[\"api\"]"}});
    auto a = newApp(*store);
    EXPECT_EQ(a->journal.entries.size(), 100u);

    // refresh reloads with the limit as it stands: 150 + 1 entries fit under 200. reset, further
    // down, first puts the limits back to 100.
    a->journal.limit = 200;
    a->refresh();
    EXPECT_EQ(a->journal.entries.size(), 151u);
    EXPECT_EQ(a->journal.limit, 200);

    a->journal.kind = "decision";
    // The To-dos limit is raised while the Journal is shown, to prove that reset restores the
    // limits of both pages.
    a->todos.limit = 300;
    a->reset();
    EXPECT_EQ(a->journal.limit, 100);
    EXPECT_EQ(a->todos.limit, 100);
    ASSERT_EQ(a->journal.entries.size(), 1u);
    EXPECT_EQ(a->journal.selected, "d1");

    // Each filter is taken off before the next goes on, so every result comes from one filter
    // alone.
    a->journal.kind = "All events";
    // Upper case on purpose: the search must find "Fix the parser" whatever the case.
    a->journal.query = "FIX";
    a->reset();
    ASSERT_EQ(a->journal.entries.size(), 1u);
    a->journal.query.clear();
    a->sidebar.tag = "api";
    a->reset();
    ASSERT_EQ(a->journal.entries.size(), 1u);
    a->sidebar.tag.clear();
    a->sidebar.untagged = true;
    a->reset();
    // More than 100 entries are untagged, so the restored limit cuts the list.
    EXPECT_EQ(a->journal.entries.size(), 100u);
}

TEST_F(AppState, SelectionSurvivesWhileListedElseMovesToFirst) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha"},
                   {"b", test::at(2025, 3, 14, 10, 0), "UTC", "milestone", "beta"},
                   {"c", test::at(2025, 3, 14, 11, 0), "UTC", "milestone", "gamma"}});
    auto a = newApp(*store);
    // The oldest entry is chosen because it is not the first in the list; a refresh that always
    // picked the first would land on c.
    a->journal.selected = "a";
    a->refresh();
    EXPECT_EQ(a->journal.selected, "a");
    a->journal.query = "beta";
    a->reset();
    EXPECT_EQ(a->journal.selected, "b");
    // All three are listed again with c on top, yet b stays selected because it is still listed.
    a->journal.query.clear();
    a->reset();
    EXPECT_EQ(a->journal.selected, "b") << "the old selection does not come back";
    // An empty list must clear the selection, or it would name an entry that is no longer shown.
    a->journal.query = "nothing matches";
    a->reset();
    EXPECT_EQ(a->journal.selected, "");
    EXPECT_TRUE(a->journal.entries.empty());
}

TEST_F(AppState, FailingReloadKeepsListSelectionAndCounts) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"x\"]"}});
    auto a = newApp(*store);
    ASSERT_EQ(a->journal.entries.size(), 1u);
    struct tc {
        std::string since, until, want;
    };
    // One malformed date and one reversed range. Both bounds are set in each round, so nothing is
    // left over from the round before.
    for (const tc& c : {tc{"2025-3-1", "", "date must be YYYY-MM-DD"}, tc{"2025-03-02", "2025-03-01", "since must not be after until"}}) {
        a->journal.since = c.since;
        a->journal.until = c.until;
        a->reset();
        EXPECT_NE(a->err.find(c.want), std::string::npos) << a->err;
        // A failed reload must leave the list, the selection and the sidebar as the last good one
        // set them, with only the error text changed.
        ASSERT_EQ(a->journal.entries.size(), 1u);
        EXPECT_EQ(a->journal.selected, "a");
        EXPECT_EQ(a->sidebar.total, 1);
        ASSERT_EQ(a->sidebar.counts.size(), 1u);
    }
    a->journal.since.clear();
    a->journal.until.clear();
    // The next successful reload removes the error.
    a->refresh();
    EXPECT_TRUE(a->err.empty());
}

// switchPage stores the sidebar filter under the page being left and loads that of the page
// entered. The Journal and To-dos each keep their own, while Recaps borrows the Journal's without
// writing back.
TEST_F(AppState, TagFilterIsRememberedPerPage) {
    auto a = newApp(*store);
    a->switchPage("journal");
    a->sidebar.tag = "api";
    a->switchPage("todos");
    EXPECT_EQ(a->sidebar.tag, "");
    EXPECT_FALSE(a->sidebar.untagged);
    // To-dos now remembers "untagged" and the Journal "api", two different filters that the later
    // switches must not mix up.
    a->sidebar.untagged = true;
    a->switchPage("recaps");
    EXPECT_EQ(a->sidebar.tag, "api") << "Recaps carries the Journal's tag";
    EXPECT_FALSE(a->sidebar.untagged);
    a->sidebar.tag = "changed on recaps";
    a->switchPage("settings");
    EXPECT_EQ(a->sidebar.tag, "api") << "leaving Recaps does not store its tag";
    a->switchPage("journal");
    EXPECT_EQ(a->sidebar.tag, "api");
    a->switchPage("todos");
    EXPECT_EQ(a->sidebar.tag, "");
    EXPECT_TRUE(a->sidebar.untagged);
    // An unknown page name leads to the Journal, together with the Journal's filter rather than
    // the one just used on To-dos.
    a->switchPage("nowhere");
    EXPECT_EQ(a->shownPage(), "journal");
    EXPECT_EQ(a->sidebar.tag, "api");
}

// Opening Settings loads accounts only with a client present, no load running and none finished;
// the test changes these conditions one at a time.
TEST_F(AppState, SettingsStartsLoadingAccountsOnlyWhenNeeded) {
    auto a = newApp(*store);
    int loads = 0;
    a->ai.load = [&] { ++loads; };
    a->switchPage("settings");
    EXPECT_EQ(loads, 0) << "no client, nothing to load";
    auto client = chatgpt::Client::New(dir.file("chatgpt"));
    ASSERT_TRUE(client.ok()) << client.error().message();
    a->ai.client = std::move(*client);
    a->switchPage("settings");
    EXPECT_EQ(loads, 1);
    a->ai.busy = true;
    a->switchPage("settings");
    EXPECT_EQ(loads, 1);
    a->ai.busy = false;
    a->ai.loaded = true;
    a->switchPage("settings");
    EXPECT_EQ(loads, 1);
}

TEST_F(AppState, TagCountsFollowThePageAndStatus) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"api\",\"docs\"]"},
                   {"b", test::at(2025, 3, 14, 10, 0), "UTC", "milestone", "beta", "", "", "[\"api\"]"},
                   {"c", test::at(2025, 3, 14, 11, 0), "UTC", "milestone", "gamma"}});
    auto a = newApp(*store);
    ASSERT_EQ(a->sidebar.counts.size(), 2u);
    EXPECT_EQ(a->sidebar.counts[0].Name, "api");
    // An entry counts once under each of its tags, so the numbers can exceed the total: api 2,
    // docs 1 and untagged 1 make 4 for three entries.
    EXPECT_EQ(a->sidebar.counts[0].Count, 2);
    EXPECT_EQ(a->sidebar.total, 3);
    EXPECT_EQ(a->sidebar.untaggedCount, 1);

    ASSERT_TRUE(store->AddTodo("todo", "", "", {"ops"}).ok());
    // Each switch here is followed by a refresh before the counts are read, so that they come from
    // a reload for the new page.
    a->switchPage("todos");
    a->refresh();
    ASSERT_EQ(a->sidebar.counts.size(), 1u);
    EXPECT_EQ(a->sidebar.counts[0].Name, "ops");
    EXPECT_EQ(a->sidebar.total, 1);
    // The only to-do is open, so the status filter changes the counts too, unlike the Journal's
    // text search.
    a->todos.status = "done";
    a->refresh();
    EXPECT_TRUE(a->sidebar.counts.empty());
    EXPECT_EQ(a->sidebar.total, 0);
    a->switchPage("journal");
    a->refresh();
    EXPECT_EQ(a->sidebar.counts.size(), 2u);
}

// The sidebar counts follow every change, whoever made it, although filters alone do not change them.
TEST_F(AppState, TagCountsSeeEveryChangeOfOtherConnectionsAndOurOwn) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"api\"]"}});
    auto a = newApp(*store);
    ASSERT_EQ(a->sidebar.total, 1);
    a->journal.query = "alp";
    a->reset();
    EXPECT_EQ(a->sidebar.total, 1) << "filters do not change the counts";

    recorder->add({{"b", test::at(2025, 3, 14, 10, 0), "UTC", "milestone", "beta", "", "", "[\"new\"]"}});
    // The new entry "beta" does not match this search, so it can reach the total only through the
    // counts, not through the list.
    a->journal.query = "alph";
    a->reset();
    EXPECT_EQ(a->sidebar.total, 2) << "a second connection's entry updates the counts on the next reload";
    ASSERT_EQ(a->sidebar.counts.size(), 2u);

    a->switchPage("todos");
    a->refresh();
    EXPECT_EQ(a->sidebar.total, 0);
    // Written through the same store the app reads from, so noticing only the changes of other
    // connections would miss it.
    ASSERT_TRUE(store->AddTodo("mine", "", "", {"own"}).ok());
    a->refresh();
    EXPECT_EQ(a->sidebar.total, 1) << "our own write is seen too";
    // Changes tags without adding or removing a row; comparing the number of to-dos would not
    // reveal it.
    recorder->exec("UPDATE todos SET tags = '[]'");
    a->refresh();
    EXPECT_EQ(a->sidebar.untaggedCount, 1);
}

}  // namespace
}  // namespace tavrick::gui
