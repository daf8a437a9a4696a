// The sidebar, found by identity keys, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include "gui/pages/journal/journal_page.h"
#include "locales/messages.h"
#include "gui/widget_fixture.h"

namespace tavrick::gui {
namespace {


// Clicks through the sidebar of a real main window and compares what the widgets show with the app
// state behind them. Tests that need entries add them through the recorder, call open(), look
// widgets up by object name and act on them. Entries added before open() are part of the first
// listing; later ones need state->refresh() and a settled event loop, because the counts are read
// in the background. The test with hundreds of tags builds its own state and window to catch the
// list half built. The locale is shared by the whole process, so the test that changes it sets
// English again.
class Navigation : public test::WindowTest {};

TEST_F(Navigation, PagesSwitchAndTheActiveItemFollows) {
    open();
    auto* journal = find<NavItem>("nav-journal");
    auto* todos = find<NavItem>("nav-todos");
    auto* recaps = find<NavItem>("nav-recaps");
    ASSERT_TRUE(journal && todos && recaps);
    EXPECT_TRUE(journal->active()) << "an empty page counts as the Journal";
    EXPECT_EQ(journal->accessibleName(), "Journal");
    EXPECT_TRUE(find("tags")->isVisibleTo(window.get()));

    // Stands for a journal that was scrolled far down; leaving the page must bring the limit back
    // to 100.
    state->journal.limit = 300;
    click(todos);
    EXPECT_EQ(state->page, "todos");
    EXPECT_EQ(state->journal.limit, 100);
    EXPECT_TRUE(todos->active());
    EXPECT_FALSE(journal->active());
    EXPECT_TRUE(find("page-todos")->isVisible());

    click(recaps);
    EXPECT_TRUE(recaps->active());
    EXPECT_FALSE(find("tags")->isVisibleTo(window.get())) << "no tag list on Recaps";

    // Settings is a plain push button and not a NavItem, so it has no active state, and on its
    // page none of the three items is active.
    auto* settings = find<QPushButton>("settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->text(), "Settings");
    EXPECT_EQ(settings->accessibleName(), "Settings");
    settings->click();
    test::settle();
    EXPECT_EQ(state->page, "settings");
    EXPECT_FALSE(journal->active() || todos->active() || recaps->active());
    EXPECT_FALSE(find("tags")->isVisibleTo(window.get()));
    EXPECT_TRUE(find("page-settings")->isVisible());

    // Goes back from a page outside the NavItems, which had left all of them inactive.
    click(journal);
    EXPECT_TRUE(find("page-journal")->isVisible());
}

TEST_F(Navigation, TagRowsSelectFilterAndCount) {
    // Entry a carries both tags and b one, so api counts 2 and docs 1. An entry counts once under
    // each of its tags, which is why the rows add up to 3 while All items says 2.
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"api\",\"docs\"]"},
                   {"b", test::at(2025, 3, 14, 10, 0), "UTC", "milestone", "beta", "", "", "[\"api\"]"}});
    open();
    auto* all = find<TagRow>("tag-All items");
    auto* api = find<TagRow>("tag-#api");
    auto* docs = find<TagRow>("tag-#docs");
    auto* untagged = find<TagRow>("tag-Untagged");
    ASSERT_TRUE(all && api && docs && untagged);
    EXPECT_TRUE(all->selected());
    EXPECT_EQ(all->countText(), "2");
    EXPECT_EQ(api->countText(), "2");
    EXPECT_EQ(docs->countText(), "1");
    EXPECT_EQ(untagged->countText(), "0") << "Untagged is always listed, even at 0";
    EXPECT_EQ(api->accessibleName(), "#api");
    EXPECT_EQ(api->toolTip(), "#api");

    click(docs);
    EXPECT_EQ(state->sidebar.tag, "docs");
    EXPECT_TRUE(docs->selected());
    EXPECT_FALSE(all->selected() || api->selected());
    EXPECT_EQ(cards(), std::vector<std::string>{"a"});

    // Both entries have tags, so this selection is valid but empty: the row is selected and the
    // list shows no card.
    click(untagged);
    EXPECT_TRUE(untagged->selected());
    EXPECT_FALSE(docs->selected());
    EXPECT_TRUE(cards().empty());

    click(all);
    EXPECT_TRUE(all->selected());
    EXPECT_EQ(cards().size(), 2u);
}

TEST_F(Navigation, WithoutTagsOnlyUntaggedHoldsEverything) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha"}});
    open();
    // Looks inside the tag list only. The All items row lives outside it and is found through the
    // window below, so one row here means Untagged alone.
    auto rows = window->findChild<QWidget*>("tags")->findChildren<TagRow*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->objectName(), "tag-Untagged");
    EXPECT_EQ(rows[0]->countText(), "1");
    EXPECT_EQ(find<TagRow>("tag-All items")->countText(), "1");
}

TEST_F(Navigation, TagRowsAreReusedAcrossRenders) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"api\"]"}});
    open();
    QWidget* before = find("tag-#api");
    ASSERT_NE(before, nullptr);
    // A row that was destroyed and made again on each render would lose the keyboard focus, so the
    // same widget has to survive the refresh.
    before->setFocus();
    recorder->add({{"b", test::at(2025, 3, 14, 10, 0), "UTC", "milestone", "beta", "", "", "[\"zeta\"]"}});
    state->refresh();
    test::settle();  // the counts arrive from the background read, and render
    EXPECT_EQ(find("tag-#api"), before);
    EXPECT_NE(find("tag-#zeta"), nullptr);
}

// Hundreds of tags arriving at once are built over a few turns from the top, the rows that wait for
// their turn hidden; the list settles complete and in order.
TEST_F(Navigation, HundredsOfTagsAreBuiltFromTheTopOverTurns) {
    std::vector<test::EntryRow> rows;
    std::vector<QString> want;
    for (int i = 0; i < 150; ++i) {
        // Padded to three digits, 7 becoming t007, so that among tags with equal counts the order
        // by name is also the order by number.
        const QString tag = QStringLiteral("t%1").arg(i, 3, 10, QChar('0'));
        // Counts fall with the number, so the listing order is t000 .. t149.
        for (int n = 0; n <= (149 - i) / 50; ++n)
            rows.push_back({QStringLiteral("e%1-%2").arg(tag).arg(n).toStdString(),
                            test::at(2025, 3, 14, 9, n), "UTC", "note", "x", "", "",
                            "[\"" + tag.toStdString() + "\"]"});
        // The entries above number (149 - i) / 50 + 1 in whole division: t000 to t049 get 3, t050
        // to t099 get 2 and t100 to t149 get 1. The expected order is therefore the order of this
        // loop.
        want.push_back(QStringLiteral("tag-#") + tag);
    }
    want.push_back(QStringLiteral("tag-Untagged"));
    recorder->add(rows);
    // Lists the rows as a user sees them, sorted by their height in the window. Rows still hidden
    // while they wait for their turn are left out.
    const auto shownRows = [&] {
        std::vector<std::pair<int, QString>> found;
        for (auto* r : find("tags")->findChildren<TagRow*>())
            if (r->isVisibleTo(window.get())) found.emplace_back(r->mapTo(window.get(), QPoint()).y(), r->objectName());
        std::sort(found.begin(), found.end());
        std::vector<QString> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    };
    // Counts read at once, so the first turn can be seen.
    state = gui::newApp(*store);
    // Made by hand instead of through open(), so that the event loop does not get to finish the
    // list before the first turn is looked at.
    window = std::make_unique<MainWindow>(*state);
    state->refresh();
    window->show();
    window->render();
    auto shown = shownRows();
    EXPECT_TRUE(window->building());
    EXPECT_GT(shown.size(), 0u);
    EXPECT_LT(shown.size(), want.size());
    // What is there so far must be the beginning of the final order, with no gaps, so rows do not
    // jump as the rest arrive.
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), want.begin()));
    test::settle();
    EXPECT_FALSE(window->building());
    EXPECT_EQ(shownRows(), want);

    // A tag that sorts first arrives: it is made, and the rows after it move down.
    std::vector<test::EntryRow> top;
    // Five entries put aaa above the highest count so far, 3, so it goes in front of t000 and
    // shifts the whole list.
    for (int n = 0; n < 5; ++n)
        top.push_back({"top" + std::to_string(n), test::at(2025, 3, 15, 9, n), "UTC", "note", "x", "", "", "[\"aaa\"]"});
    recorder->add(top);
    state->refresh();
    window->render();
    test::settle();
    want.insert(want.begin(), QStringLiteral("tag-#aaa"));
    EXPECT_EQ(shownRows(), want);
    // Assistive technology lists a widget's children in their order: the order shown.
    std::vector<QString> children;
    // findChildren() follows the order of the children and not their position, so a new row merely
    // placed at the top but appended as a child would fail here.
    for (auto* r : find("tags")->findChildren<TagRow*>()) children.push_back(r->objectName());
    EXPECT_EQ(children, want);
}

TEST_F(Navigation, LocaleChangeRerendersEveryText) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "decision", "alpha"}});
    open();
    // These pointers are kept across both locale changes: the existing widgets must take the new
    // texts.
    auto* settings = find<QPushButton>("settings");
    auto* search = find<QLineEdit>("search");
    ASSERT_EQ(search->placeholderText(), "Search summaries and details…");
    ASSERT_TRUE(locales::facility().setLocale("zh-Hans").ok());
    window->render();
    EXPECT_NE(settings->text(), "Settings");
    EXPECT_NE(find<NavItem>("nav-journal")->accessibleName(), "Journal");
    EXPECT_NE(search->placeholderText(), "Search summaries and details…");
    // This row's object name contains its translated label, so the key has to be built from the
    // current locale's text.
    EXPECT_NE(find<TagRow>(QStringLiteral("tag-") + qs(locales::AllItems())), nullptr);
    EXPECT_EQ(find<EntryCard>("a")->kindText(), qs(locales::Decision()));
    EXPECT_NE(find<EntryCard>("a")->kindText(), "decision");
    // Going back shows that the texts follow the locale both ways.
    ASSERT_TRUE(locales::facility().setLocale("en").ok());
    window->render();
    EXPECT_EQ(settings->text(), "Settings");
    EXPECT_EQ(find<EntryCard>("a")->kindText(), "decision");
}

// What a screen reader meets: the sidebar items, tag rows and entry cards are buttons with a name, a
// Press action that does what a click does, and the selected one reports itself as checked.
TEST_F(Navigation, ClickableContainersAreButtonsToAssistiveTechnology) {
    recorder->add({{"a", test::at(2025, 3, 14, 9, 0), "UTC", "milestone", "alpha", "", "", "[\"api\"]"},
                   {"b", test::at(2025, 3, 14, 10, 0), "UTC", "milestone", "beta"}});
    open();
    struct item {
        const char* key;
        const char* name;
    };
    // The window opens on the Journal with All items chosen and no card selected, so all three
    // start out unchecked. A card's name is its summary.
    const item items[] = {{"nav-todos", "Todos"}, {"tag-#api", "#api"}, {"a", "alpha"}};
    for (const auto& it : items) {
        SCOPED_TRACE(it.key);
        QWidget* w = find(it.key);
        ASSERT_NE(w, nullptr);
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(acc, nullptr);
        EXPECT_EQ(acc->role(), QAccessible::Button);
        EXPECT_EQ(acc->text(QAccessible::Name), it.name);
        ASSERT_NE(acc->actionInterface(), nullptr);
        EXPECT_TRUE(acc->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        EXPECT_TRUE(acc->state().checkable);
        EXPECT_FALSE(acc->state().checked);
    }

    // The Press action animates a click, which lands a moment later.
    auto press = [&](const char* key) {
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(find(key));
        acc->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The checked state is the sign that the click has landed; pressing alone returns before
        // that.
        EXPECT_TRUE(QTest::qWaitFor([&] { return acc->state().checked; }, 20000)) << key;
        test::settle();
        return acc;
    };
    press("a");
    EXPECT_EQ(state->journal.selected, "a");
    // Selecting is exclusive: the other card must not report itself as checked too. The same is
    // asked of the tag rows and sidebar items below.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(find("b"))->state().checked);

    press("tag-#api");
    EXPECT_EQ(state->sidebar.tag, "api");
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(find("tag-All items"))->state().checked);

    press("nav-todos");
    EXPECT_EQ(state->page, "todos");
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(find("nav-journal"))->state().checked);
}

}  // namespace
}  // namespace tavrick::gui
