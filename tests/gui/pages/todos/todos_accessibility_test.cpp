// What a screen reader meets on the Todos page: the accessibility tree with a todo selected and with
// the editor open in both modes and asking its discard question, a todo row pressed through its
// accessible action, and the Tab order of the list and the editor.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QPlainTextEdit>

#include "gui/accessibility.h"
#include "gui/pages/todos/todo_fixture.h"

namespace tavrick::gui {
namespace {

class TodosAccessibility : public test::TodosWindowTest {
  protected:
    void seed() {
        insert(
            {"A", "Write the notes", "2025-03-05T14:30:00Z", "[\"ops\"]", "See **the plan**.", "/srv/ops"});
        insert({"B", "Review the release", "2025-03-05T12:00:00Z", "[]", "", "", "2025-03-06T09:00:00Z"});
        insert({"C", "Rotate the keys", "2025-03-05T10:00:00Z"});
    }
    std::string faults(QStringList selected) {
        selected << "nav-todos"
                 << "tag-All items";
        return test::accessibilityFaults(window.get(), selected);
    }
};

TEST_F(TodosAccessibility, SelectionEditorModesAndDiscardQuestion) {
    seed();
    openTodos();
    EXPECT_EQ(state->todos.selected, "A") << "the newest todo is shown at first";
    EXPECT_EQ(faults({"todo-status-open", "select-A"}), "");
    click(find("todo-status-all"));
    click(find("select-A"));
    EXPECT_EQ(state->todos.selected, "A");
    EXPECT_EQ(faults({"todo-status-all", "select-A"}), "");
    // The checkbox says which todo it completes; a done one reports itself checked.
    auto* check = QAccessible::queryAccessibleInterface(find("complete-B"));
    EXPECT_EQ(check->text(QAccessible::Name), "Complete Review the release");
    EXPECT_TRUE(check->state().checked);

    press("edit-todo");
    ASSERT_TRUE(state->todos.editor.has_value());
    find<QLineEdit>("todo-tags")->clear();  // an empty tag field offers the tags in use
    test::settle();
    ASSERT_TRUE(shown("suggest-ops"));
    EXPECT_EQ(faults({"todo-status-all", "select-A"}), "") << "formatted mode";
    press("mode-source");
    EXPECT_TRUE(shown("source-details"));
    EXPECT_EQ(faults({"todo-status-all", "select-A"}), "") << "source mode";

    QTest::keyClick(find("source-details"), Qt::Key_Escape);
    test::settle();
    ASSERT_TRUE(shown("discard-question"));
    EXPECT_EQ(faults({"todo-status-all", "select-A"}), "") << "discard question";
    EXPECT_EQ(QApplication::focusWidget(), find("keep-editing")) << "the question takes the focus";
    press("keep-editing");
    EXPECT_EQ(QApplication::focusWidget(), find("todo-title")) << "and gives it back";
}

// Pressing through the accessible action does what a click does: the select area selects, the
// checkbox completes and reopens.
TEST_F(TodosAccessibility, RowsArePressedThroughTheirActions) {
    seed();
    openTodos();
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(find("select-C"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->role(), QAccessible::Button);
    EXPECT_EQ(area->text(QAccessible::Name), "Rotate the keys");
    EXPECT_FALSE(area->state().checked);
    area->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->todos.selected == "C"; }, 20000));
    test::settle();
    EXPECT_TRUE(area->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(find("select-A"))->state().checked);
    EXPECT_FALSE(shown("todo-hint")) << "the detail pane shows the todo";

    QAccessibleInterface* check = QAccessible::queryAccessibleInterface(find("complete-C"));
    ASSERT_NE(check, nullptr);
    QAccessibleActionInterface* act = check->actionInterface();
    ASSERT_NE(act, nullptr);
    ASSERT_TRUE(act->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    act->doAction(QAccessibleActionInterface::toggleAction());
    test::settle();
    EXPECT_TRUE(column("C", "completed_at").has_value());
}

// The keyboard focus ring shows around a row, the selected one included, in the light and the dark look.
TEST_F(TodosAccessibility, TheFocusRingShowsInBothLooks) {
    seed();
    openTodos();
    ASSERT_EQ(state->todos.selected, "A");
    for (bool dark : {false, true}) {
        applyTheme(test::qtApp(), dark);
        window->render();
        test::settle();
        for (const char* id : {"A", "C"}) {
            QWidget* row = find(id);
            find("todo-search")->setFocus(Qt::TabFocusReason);
            test::settle();
            const QImage before = row->grab().toImage();
            find(QStringLiteral("select-") + id)->setFocus(Qt::TabFocusReason);
            test::settle();
            EXPECT_NE(row->grab().toImage(), before) << id << (dark ? " dark" : " light");
        }
    }
    applyTheme(test::qtApp(), false);
}

// Tab reaches the rows in the order shown (after the strip of completed todos above them), each row's
// checkbox before its title, including rows that came after the page was first built; in the editor,
// the suggestions right after the tags.
TEST_F(TodosAccessibility, TabFollowsTheVisualOrder) {
    insert({"A", "Older", "2025-03-05T10:00:00Z", "[\"ops\"]"});
    openTodos();
    insert({"B", "Newer", "2025-03-05T12:00:00Z"});
    state->refresh();
    window->render();
    test::settle();
    QStringList order = test::tabOrder(window.get());
    int at = order.indexOf("todo-search");
    ASSERT_GE(at, 0) << order.join(", ").toStdString();
    EXPECT_EQ(order.mid(at, 10).join(", ").toStdString(),
              (QStringList{"todo-search", "todo-status-open", "todo-status-done", "todo-status-all",
                           "done-activity-fold", "done-activity-grid", "complete-B", "select-B", "complete-A",
                           "select-A"})
                  .join(", ")
                  .toStdString())
        << order.join(", ").toStdString();
    EXPECT_EQ(order.indexOf("refresh-todos") + 1, order.indexOf("new-todo"));
    EXPECT_LT(order.indexOf("new-todo"), at);

    press("new-todo");
    order = test::tabOrder(window.get());
    at = order.indexOf("todo-title");
    ASSERT_GE(at, 0) << order.join(", ").toStdString();
    EXPECT_EQ(order.mid(at, 7).join(", ").toStdString(),
              (QStringList{"todo-title", "todo-project", "todo-tags", "suggest-ops", "mode-formatted",
                           "mode-source", "rich-details"})
                  .join(", ")
                  .toStdString())
        << order.join(", ").toStdString();
    EXPECT_EQ(order.mid(order.indexOf("rich-details") + 1).join(", ").toStdString(),
              (QStringList{"cancel", "save-todo"}).join(", ").toStdString())
        << order.join(", ").toStdString();
}

}  // namespace
}  // namespace tavrick::gui
