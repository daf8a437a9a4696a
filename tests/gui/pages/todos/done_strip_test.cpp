// The Todos page's activity strip: the todos completed per day, under the sidebar's tag filter (not
// the search text or the status), kept current as todos are ticked off, read but not chosen.
#include <QAccessible>
#include <QAccessibleActionInterface>

#include "core/clock.h"
#include "gui/pages/todos/todo_fixture.h"
#include "gui/widgets/activity_strip.h"

namespace tavrick::test {
namespace {

using core::CivilDate;

class DoneStripTest : public TodosWindowTest {
  protected:
    void SetUp() override {
        TodosWindowTest::SetUp();
        recorder->exec("BEGIN");
        insert(
            {"d1", "Rotate the keys", "2026-02-01T09:00:00Z", R"(["ops"])", "", "", "2026-03-02T10:00:00Z"});
        insert({"d2", "Write the notes", "2026-02-01T09:01:00Z", R"(["docs"])", "", "",
                "2026-03-04T08:00:00.5Z"});
        // 03:00 at five hours behind UTC is 08:00Z, so this falls on 4 March together with d2 and
        // that day counts 2.
        insert({"d3", "Fix the build", "2026-02-01T09:02:00Z", "[]", "", "", "2026-03-04T03:00:00-05:00"});
        insert({"o1", "Profile the search", "2026-02-01T09:03:00Z", R"(["ops"])"});
        recorder->exec("COMMIT");
    }
    gui::activityStrip& strip() { return state->todos.strip; }
    gui::ActivityGrid* grid() { return find<gui::ActivityGrid>(QStringLiteral("done-activity-grid")); }
    int64_t on(const CivilDate& d) {
        // Gives -1 for a day outside the strip, so a missing day cannot pass for one with 0
        // completed.
        int i = strip().indexOf(d);
        return i >= 0 && static_cast<size_t>(i) < strip().counts.size() ? strip().counts[i] : -1;
    }

    ScopedEnv tz{"TAVRICK_TIMEZONE", "UTC"};
    core::ScopedClock clock{*core::parseInstant("2026-03-04T12:00:00Z")};
    TempDir config;
    // Must stay below config: members are initialized in declaration order and this one reads its
    // path.
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(DoneStripTest, CountsTheTodosCompletedUnderTheTagFilter) {
    openTodos();
    ASSERT_NE(grid(), nullptr);
    EXPECT_TRUE(grid()->isVisible());
    EXPECT_EQ(rows(), std::vector<std::string>{"o1"});  // the list shows the open todos; the strip the done
    EXPECT_EQ(on({2026, 3, 4}), 2);
    EXPECT_EQ(on({2026, 3, 2}), 1);
    EXPECT_EQ(on({2026, 3, 3}), 0);

    type(find<QLineEdit>(QStringLiteral("todo-search")), "profile");
    EXPECT_EQ(on({2026, 3, 4}), 2);  // the search narrows the list only
    find<QLineEdit>(QStringLiteral("todo-search"))->clear();
    settle();

    click(find<QWidget>(QStringLiteral("tag-#ops")));
    EXPECT_EQ(on({2026, 3, 4}), 0);
    EXPECT_EQ(on({2026, 3, 2}), 1);
    // o1 carries ops too and the fixed clock dates it 4 March, so that day goes from 0 to 1.
    state->setDone("o1", true);  // ticked off now: today's count follows
    settle();
    EXPECT_EQ(on({2026, 3, 4}), 1);
    // Untagged replaces ops: d3 alone is left, giving 1 on 4 March and 0 on 2 March.
    click(find<QWidget>(QStringLiteral("tag-Untagged")));
    EXPECT_EQ(on({2026, 3, 4}), 1);
    EXPECT_EQ(on({2026, 3, 2}), 0);
}

TEST_F(DoneStripTest, DaysAreReadNotChosen) {
    openTodos();
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_End);
    EXPECT_EQ(find<QLabel>(QStringLiteral("done-activity-day"))->text().toStdString(),
              "2 todos completed on Wednesday, March 4, 2026");
    // Return and a click are the two ways a day could be chosen; neither may set the journal's
    // start date or leave the page.
    QTest::keyClick(grid(), Qt::Key_Return);
    QTest::mouseClick(grid(), Qt::LeftButton, {}, grid()->cellRect(strip().indexOf({2026, 3, 2})).center());
    settle();
    EXPECT_EQ(state->journal.since, "");
    EXPECT_EQ(state->shownPage(), "todos");
    EXPECT_EQ(rows(), std::vector<std::string>{"o1"});
    QAccessibleInterface* g = QAccessible::queryAccessibleInterface(grid());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->text(QAccessible::Name).toStdString(), "Todos completed per day, last 53 weeks");
    QAccessibleInterface* today = g->child(strip().days - 1);
    ASSERT_TRUE(today);
    EXPECT_EQ(today->text(QAccessible::Name).toStdString(), "2 todos completed on Wednesday, March 4, 2026");
    ASSERT_TRUE(today->actionInterface());
    EXPECT_TRUE(today->actionInterface()->actionNames().isEmpty());
}

TEST_F(DoneStripTest, ItsFoldIsItsOwn) {
    openTodos();
    click(find<QPushButton>(QStringLiteral("done-activity-fold")));
    EXPECT_TRUE(strip().folded);
    EXPECT_FALSE(grid()->isVisible());
    // With window and state both gone, a fold still set after the second openTodos must have been
    // kept outside them.
    window.reset();
    state.reset();
    openTodos();
    EXPECT_TRUE(strip().folded);
    EXPECT_FALSE(state->journal.strip.folded);
    EXPECT_FALSE(grid()->isVisible());
}

}  // namespace
}  // namespace tavrick::test
