// The Todos page on a real store, driven like a user on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>

#include "gui/pages/todos/editor_view.h"
#include "gui/pages/todos/status_filter.h"
#include "gui/pages/todos/todo_fixture.h"
#include "gui/pages/todos/todo_time.h"
#include "gui/widgets/markdown_view.h"
#include "locales/locale.h"

namespace tavrick::gui {
namespace {

// These tests drive the page through its widgets and then compare three things: what is on screen,
// what the state holds and what the table stores. Most seed rows, open the page, act, and check
// the list order, the selection and the counts together, since one action can change all of them.
// Changes made behind the page's back go through the recorder and appear only after a reload. The
// time formatting test at the end needs no window.
class TodosView : public test::TodosWindowTest {
  protected:
    // Gives an empty string while the panel is hidden, so a heading left over in a hidden panel
    // does not count.
    QString emptyHeading() { return shown("todo-empty") ? text("todo-empty-heading") : QString(); }
    std::vector<QString> segments() {
        std::vector<QString> out;
        for (const char* s : {"open", "done", "all"})
            out.push_back(find<StatusSegment>(QStringLiteral("todo-status-") + s)->text());
        return out;
    }
    // The times fall by an hour each, so the list order is A, B, C and A is selected first. Tests
    // rely on the titles too, as the searches pick rows by their letters.
    void seedThree() {
        insert({"A", "Write the migration", "2025-03-05T12:00:00Z", "[\"backend\"]"});
        insert({"B", "Review the docs", "2025-03-05T11:00:00Z", "[\"docs\",\"frontend\"]"});
        insert({"C", "Call the vendor", "2025-03-05T10:00:00Z"});
    }
};

TEST_F(TodosView, EmptyHeadingFollowsStatusAndFilters) {
    openTodos();
    struct tc {
        const char* status;  // segment pressed, "" for none
        const char* search;  // typed into the search box
        const char* heading;
    };
    // The cases build on each other, because a pressed segment stays pressed. The first presses
    // nothing and so checks the status the page starts with.
    for (const tc& c : {tc{"", "", "No open todos."}, tc{"done", "", "No completed todos yet."},
                        tc{"all", "", "No todos here."}, tc{"all", "x", "No todos match these filters."},
                        tc{"open", "x", "No todos match these filters."},
                        tc{"done", "x", "No todos match these filters."}}) {
        SCOPED_TRACE(std::string(c.status) + "/" + c.search);
        // Cleared before each case because typing appends: the second "x" would otherwise make
        // "xx", and a case without a search would still be filtered.
        find<QLineEdit>("todo-search")->clear();
        test::settle();
        if (*c.status) click(find(QStringLiteral("todo-status-") + c.status));
        if (*c.search) type(find("todo-search"), c.search);
        EXPECT_EQ(emptyHeading(), c.heading);
        EXPECT_TRUE(
            texts(find("todo-empty")).contains("Capture a follow-up without interrupting today's work."));
        EXPECT_FALSE(shown("load-more-todos"));
    }
    // The sidebar's tag and untagged filters count as filters too.
    find<QLineEdit>("todo-search")->clear();
    // The loop above ended on "done", so the status is put back to open before the sidebar filters
    // are tried.
    click(find("todo-status-open"));
    for (auto [tag, untagged] : {std::pair<const char*, bool>{"api", false}, {"", true}}) {
        // The filters are written into the state directly, and reset and render then bring the
        // page in line. The second case has an empty tag, so only the untagged flag can account
        // for its heading.
        state->sidebar.tag = tag;
        state->sidebar.untagged = untagged;
        state->reset();
        window->render();
        EXPECT_EQ(emptyHeading(), "No todos match these filters.") << tag;
    }
}

// A todo whose title grows to several lines pushes the rows below it down, though the rest of the list
// is left as it was.
TEST_F(TodosView, ARowThatGrowsPushesTheRowsBelowIt) {
    series(100);
    openTodos();
    QWidget* content = find("todo-rows");
    const auto placed = [&] {  // the rows in order, each right under the one before, one gap apart
        std::vector<QWidget*> shown;
        for (QWidget* w : test::stackedRows(content))
            if (qobject_cast<TodoRow*>(w) && w->isVisible()) shown.push_back(w);
        // The gap is measured on the first pair, so at least one more pair is needed for the
        // comparison to mean something.
        if (shown.size() < 3) return testing::AssertionFailure() << shown.size() << " rows";
        const auto at = [&](QWidget* w) { return w->mapTo(content, QPoint()).y(); };
        // With the first row at 0, 50 high, and the second at 56, the gap is 6, and each later row
        // must start 6 below the end of the one before it.
        const int gap = at(shown[1]) - at(shown[0]) - shown[0]->height();
        for (size_t i = 1; i < shown.size(); ++i) {
            auto* row = static_cast<TodoRow*>(shown[i - 1]);
            // Compares the height the row has with the one its text needs at the present width. A
            // row whose title changed without a new layout fails here, before its neighbour's
            // position is looked at.
            if (row->height() != row->heightFor(content->width()))
                return testing::AssertionFailure() << row->objectName().toStdString() << " keeps an old height";
            if (at(shown[i]) != at(row) + row->height() + gap)
                return testing::AssertionFailure() << shown[i]->objectName().toStdString() << " is not under "
                                                   << row->objectName().toStdString();
        }
        return testing::AssertionSuccess();
    };
    ASSERT_TRUE(placed());
    // T060 has sixty rows above it and thirty-nine below, so growth in the middle of the list is
    // tested. The height is kept as a number and the widget looked up again later, which holds
    // even if the row is made anew.
    const int before = find("T060")->height();
    std::string title = "Todo T060";
    // Twelve rounds of 26 characters bring the title to 321 characters.
    for (int i = 0; i < 12; ++i) title += " with words enough to wrap";
    recorder->exec("UPDATE todos SET title = '" + title + "' WHERE id = 'T060'");
    state->refresh();
    window->render();
    test::settle();
    EXPECT_GT(find("T060")->height(), before);
    EXPECT_TRUE(placed());
}

// A keyboard user who presses Load more stays in the list: on the first new row's first control.
TEST_F(TodosView, LoadMoreKeepsTheKeyboardFocusInTheList) {
    // More than the hundred rows listed at first, so that the button has something to load.
    series(150);
    openTodos();
    // In Qt a widget has the keyboard focus only while its window is the active one, so hasFocus()
    // below depends on this.
    QApplication::setActiveWindow(window.get());
    auto* more = find<QPushButton>("load-more-todos");
    ASSERT_TRUE(shown("load-more-todos"));
    more->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(more->hasFocus());
    // Pressed with the space bar rather than click(), to take the path of a keyboard user.
    QTest::keyClick(more, Qt::Key_Space);
    test::settle();
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 150u);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(find("todo-rows")->isAncestorOf(focused));
    QWidget* row = focused;
    while (row && !qobject_cast<TodoRow*>(row)) row = row->parentWidget();
    ASSERT_NE(row, nullptr) << focused->objectName().toStdString();
    // Index 100 is the 101st row, T100, the first one that was not listed before the press.
    EXPECT_EQ(row->objectName().toStdString(), listed[100]);
}

// A full page of one hundred offers the button even though nothing more is stored. After the press
// the limit is 200 and the same hundred rows no longer fill it, so the button goes away.
TEST_F(TodosView, ExactlyOneHundredThenLoadMoreListsTheSameHundred) {
    series(100);
    openTodos();
    EXPECT_EQ(rows().size(), 100u);
    ASSERT_TRUE(shown("load-more-todos"));
    EXPECT_EQ(find<QPushButton>("load-more-todos")->text(), "Load more todos");
    const auto before = rows();
    press("load-more-todos");
    EXPECT_EQ(state->todos.limit, 200);
    EXPECT_EQ(rows(), before);
    EXPECT_FALSE(shown("load-more-todos"));

    // Typing resets the limit.
    type(find("todo-search"), "T0");
    // "T0" is part of the titles T000 to T099, so the search still finds all hundred and only the
    // limit changes.
    EXPECT_EQ(state->todos.limit, 100);
    EXPECT_EQ(rows().size(), 100u);
    type(find("todo-search"), "9");
    // The field now holds "T09", which leaves the ten titles from T090 to T099.
    EXPECT_EQ(rows(), (std::vector<std::string>{"T090", "T091", "T092", "T093", "T094", "T095", "T096",
                                                "T097", "T098", "T099"}));
    EXPECT_EQ(find<QLineEdit>("todo-search")->cursorPosition(), 3) << "the caret survives the re-renders";
}

// Many new rows above a row already shown: the list is built from the top over a few turns, and the
// row stays the same widget all along, in its order, with focus and selection. A render in between
// wins over the one being built.
TEST_F(TodosView, RowsAlreadyShownStayWhileNewerOnesAreBuilt) {
    series(20);  // T000 (newest) .. T019
    openTodos();
    click(find("select-T019"));
    // A QPointer turns null when its widget is deleted, so a row that was destroyed and made again
    // is noticed even if the new one lands at the same address.
    QPointer<QWidget> kept = find("T019");
    find("select-T019")->setFocus();
    recorder->exec("BEGIN");
    std::vector<std::string> want;
    for (int i = 0; i < 60; ++i) {
        char id[8], stamp[32];
        std::snprintf(id, sizeof id, "N%03d", i);
        // These are dated a day after the T rows, so all sixty belong above them: N000 at 23:59
        // down to N059 at 23:00.
        std::snprintf(stamp, sizeof stamp, "2025-03-06T%02d:%02d:00Z", 23 - i / 60, 59 - i % 60);
        insert({id, "New", stamp});
        want.push_back(id);
    }
    recorder->exec("COMMIT");
    // The wanted order is the sixty N rows and then T000 to T019, eighty in all.
    for (int i = 0; i < 20; ++i) want.push_back(QStringLiteral("T%1").arg(i, 3, 10, QChar('0')).toStdString());

    // The rows in the order assistive technology lists them in, which is the order shown; their places
    // on screen may lag off screen while a long list is placed over turns.
    const auto stacked = [&] {
        std::vector<std::string> out;
        for (QWidget* w : test::stackedRows(find("todo-rows")))
            if (auto* r = qobject_cast<TodoRow*>(w)) out.push_back(r->objectName().toStdString());
        return out;
    };
    state->refresh();
    window->render();
    // Checked before anything settles, because the rest of the list is built in later turns of the
    // event loop.
    ASSERT_TRUE(window->building());
    ASSERT_FALSE(kept.isNull());
    const auto first = stacked();
    EXPECT_LT(first.size(), want.size());
    EXPECT_EQ(first.back(), "T019") << "made rows first, then the rows that were there";
    EXPECT_EQ(first.front(), "N000");
    test::settle();
    ASSERT_FALSE(kept.isNull()) << "the row was made again";
    EXPECT_EQ(find("T019"), kept.data());
    EXPECT_TRUE(kept->isVisibleTo(window.get()));
    EXPECT_EQ(rows(), want);
    EXPECT_EQ(stacked(), want);
    // Selection and focus were set before the new rows came, so both must have outlived the whole
    // build.
    EXPECT_TRUE(find<TodoSelect>("select-T019")->selected());
    EXPECT_TRUE(find("select-T019")->hasFocus());

    // The done list has nothing: chosen while newer rows are being built, it is what settles.
    recorder->exec("BEGIN");
    for (int i = 0; i < 30; ++i) {
        char id[8], stamp[32];
        std::snprintf(id, sizeof id, "M%03d", i);
        // Another day later, from 12:59 down to 12:30, so the M rows go above the N rows and start
        // a new build at the top.
        std::snprintf(stamp, sizeof stamp, "2025-03-07T12:%02d:00Z", 59 - i);
        insert({id, "Newer", stamp});
    }
    recorder->exec("COMMIT");
    state->refresh();
    window->render();
    ASSERT_TRUE(window->building());
    // Nothing has settled since the check above, so the build of the M rows is still under way
    // when the done list is rendered.
    state->todos.status = "done";
    state->refresh();
    window->render();
    test::settle();
    // rows() does not look at visibility, so a leftover row from the abandoned build would be
    // found even if it were hidden.
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(shown("todo-empty"));
}

TEST_F(TodosView, TickingARowUnderOpenMovesSelectionAndCounts) {
    seedThree();
    openTodos();
    EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(state->todos.selected, "A");
    EXPECT_EQ(segments(), (std::vector<QString>{"Open 3", "Done 0", "All 3"}));
    EXPECT_TRUE(find<StatusSegment>("todo-status-open")->isChecked());
    EXPECT_FALSE(find<StatusSegment>("todo-status-done")->isChecked());
    EXPECT_EQ(find("todo-status")->accessibleName(), "Todo status");

    auto* box = find<QCheckBox>("complete-A");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->accessibleName(), "Complete Write the migration");
    EXPECT_TRUE(box->text().isEmpty());
    // Completing A takes it out of the open list, so the selection passes to B, now the first row.
    // The counts go from 3 open and 0 done to 2 and 1, while the total stays at 3.
    box->click();
    test::settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(state->todos.selected, "B");
    EXPECT_TRUE(find<TodoSelect>("select-B")->selected());
    EXPECT_TRUE(find<TodoSelect>("select-B")->isCheckable());
    EXPECT_TRUE(find<TodoSelect>("select-B")->isChecked()) << "the selected todo is reported to assistive technology";
    EXPECT_FALSE(find<TodoSelect>("select-C")->isChecked());
    EXPECT_EQ(segments(), (std::vector<QString>{"Open 2", "Done 1", "All 3"}));
    EXPECT_TRUE(column("A", "completed_at").has_value());

    // Under "all" the row stays, ticked; unticking reopens it.
    click(find("todo-status-all"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(find<QCheckBox>("complete-A")->isChecked());
    // The checkbox is looked up again instead of using box, because A's row left the list in
    // between and the old pointer may no longer be valid.
    find<QCheckBox>("complete-A")->click();
    test::settle();
    EXPECT_FALSE(column("A", "completed_at").has_value());
    EXPECT_EQ(segments(), (std::vector<QString>{"Open 3", "Done 0", "All 3"}));
    EXPECT_TRUE(find<StatusSegment>("todo-status-all")->selected());

    // A todo that went away meanwhile: the store's message, the list kept, the box back as stored.
    recorder->exec("DELETE FROM todos WHERE id='C'");
    // C is already gone from the table but still on the page, as nothing has reloaded the list
    // since the delete.
    find<QCheckBox>("complete-C")->click();
    test::settle();
    EXPECT_EQ(text("todo-error"), "todo not found: C");
    EXPECT_TRUE(shown("todo-error"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(find<QCheckBox>("complete-C")->isChecked());
    // The reload clears the message and drops C, which the failed tick had left in place.
    press("refresh-todos");
    EXPECT_FALSE(shown("todo-error"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(TodosView, SelectionIsRepairedAndAnEmptyListShowsTheHint) {
    seedThree();
    openTodos();
    click(find("select-C"));
    EXPECT_EQ(state->todos.selected, "C");
    EXPECT_NE(find("todo-detail-C"), nullptr);
    EXPECT_EQ(find<TodoSelect>("select-C")->accessibleName(), "Call the vendor");

    // "Call the vendor" has no "i", so the selected C drops out of the list and the selection
    // moves to A, the first row left.
    type(find("todo-search"), "i");  // "Write the migration", "Review the docs"
    EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(state->todos.selected, "A");
    EXPECT_TRUE(shown("todo-detail-A"));
    find<QLineEdit>("todo-search")->clear();
    test::settle();
    EXPECT_EQ(state->todos.selected, "A") << "clearing the search does not bring the old selection back";

    type(find("todo-search"), "nothing like it");
    EXPECT_TRUE(rows().empty());
    // With no row to fall back on, the selection becomes empty and the hint takes the place of the
    // detail pane, with no edit button.
    EXPECT_EQ(state->todos.selected, "");
    EXPECT_TRUE(shown("todo-hint"));
    EXPECT_EQ(text("todo-hint"), "Select a todo to read its context.");
    EXPECT_FALSE(shown("edit-todo"));
    for (auto* s : window->findChildren<QScrollArea*>())
        EXPECT_FALSE(s->objectName().startsWith("todo-detail-") && s->isVisibleTo(window.get()));
}

TEST_F(TodosView, DetailPaneShowsTheSelectedTodo) {
    // Set before the page opens and kept until the test ends, so the times shown do not depend on
    // the machine's zone.
    test::ScopedEnv tz("TAVRICK_TIMEZONE", "+08:00");
    // MD is newer than P but completed, so under open only P is listed and selected.
    insert({"MD", "Ship the release", "2025-03-05T14:30:00Z", "[\"api\",\"docs\"]",
            "## Steps\n\n- **tag** it", "/srv/project", std::string("2025-03-06T01:00:00.5Z")});
    insert({"P", "Plain one", "2025-03-05T13:00:00Z"});
    openTodos();
    EXPECT_EQ(state->todos.selected, "P") << "the done one is not listed under open";
    click(find("todo-status-all"));
    EXPECT_EQ(state->todos.selected, "P") << "still listed, still selected";
    click(find("select-MD"));
    auto* detail = find<QScrollArea>("todo-detail-MD");
    ASSERT_NE(detail, nullptr);
    const QStringList t = texts(detail);
    EXPECT_TRUE(t.contains("Ship the release"));
    EXPECT_TRUE(t.contains("/srv/project"));
    EXPECT_TRUE(t.contains("#api  #docs"));
    // 14:30 UTC plus eight hours is 22:30 on the same day. The completion at 01:00:00.5 becomes
    // 09:00, without its fraction of a second.
    EXPECT_TRUE(t.contains("Created: Mar 5, 2025 · 22:30 +08:00"));
    EXPECT_TRUE(t.contains("Completed: Mar 6, 2025 · 09:00 +08:00"));
    EXPECT_FALSE(t.contains("No additional details."));
    auto* md = detail->findChild<MarkdownView*>("todo-details");
    ASSERT_TRUE(md->isVisibleTo(detail));
    EXPECT_TRUE(md->toHtml().contains("<h2")) << "Markdown is rendered";
    EXPECT_EQ(find<TodoSelect>("select-MD")->tagsText(), "#api  #docs");
    EXPECT_TRUE(texts(find("todo-detail")).contains("TODO DETAILS"));

    click(find("select-P"));
    detail = find<QScrollArea>("todo-detail-P");
    ASSERT_NE(detail, nullptr);
    const QStringList p = texts(detail);
    EXPECT_TRUE(p.contains("No additional details."));
    EXPECT_FALSE(p.contains("/srv/project"));
    EXPECT_FALSE(
        std::any_of(p.begin(), p.end(), [](const QString& s) { return s.startsWith("Completed: "); }));
    EXPECT_FALSE(find<TodoSelect>("select-P")->tagsText().size());

    press("edit-todo");
    ASSERT_TRUE(state->todos.editor.has_value());
    EXPECT_EQ(state->todos.editor->id, "P");
    EXPECT_TRUE(shown("inline-editor"));
    EXPECT_FALSE(shown("todo-detail-P")) << "the editor takes the pane's place";
    EXPECT_EQ(text("editor-heading"), "Edit todo");
}

TEST_F(TodosView, NewTodoWhileEditingKeepsTheOpenEditor) {
    seedThree();
    openTodos();
    click(find("select-B"));
    press("edit-todo");
    ASSERT_TRUE(state->todos.editor.has_value());
    type(find("todo-title"), " soon");
    press("new-todo");
    ASSERT_TRUE(state->todos.editor.has_value());
    EXPECT_EQ(state->todos.editor->id, "B");
    // The text was typed after the existing title, and both the state and the field must still
    // hold it.
    EXPECT_EQ(state->todos.editor->title, "Review the docs soon");
    EXPECT_EQ(find<QPlainTextEdit>("todo-title")->toPlainText(), "Review the docs soon");
    // The Edit todo of another todo does nothing either (the pane shows the editor, so use the hook).
    state->todos.edit(state->todos.list.front());
    // The front of the list is A, so an editor that had been switched would report A here.
    EXPECT_EQ(state->todos.editor->id, "B");
}

TEST_F(TodosView, ASavedNewTodoIsSelectedWhenItMatches) {
    seedThree();
    openTodos();
    press("new-todo");
    EXPECT_EQ(text("editor-heading"), "Quick todo");
    EXPECT_TRUE(find("todo-title")->hasFocus()) << "the title takes the focus when the form is first shown";
    type(find("todo-title"), "Brand new");
    press("save-todo");
    EXPECT_FALSE(state->todos.editor.has_value());
    EXPECT_FALSE(shown("inline-editor"));
    ASSERT_EQ(rows().size(), 4u);
    const std::string id = rows().front();
    EXPECT_EQ(state->todos.selected, id);
    EXPECT_EQ(column(id, "title"), "Brand new");
    EXPECT_TRUE(shown(qs("todo-detail-" + id)));

    // Under "done" the new (open) todo is not listed: the first listed one is selected.
    insert({"D", "Done already", "2025-03-01T10:00:00Z", "[]", "", "", std::string("2025-03-02T10:00:00Z")});
    // D was inserted after the page had loaded, and changing the status brings it into the list.
    click(find("todo-status-done"));
    press("new-todo");
    type(find("todo-title"), "Not in this list");
    press("save-todo");
    EXPECT_EQ(rows(), (std::vector<std::string>{"D"}));
    EXPECT_EQ(state->todos.selected, "D");
}

TEST_F(TodosView, AFailedReloadKeepsTheListAndShowsTheMessage) {
    seedThree();
    openTodos();
    // Tags that are not valid JSON make reading C fail. The search for "e" matches all three
    // titles, so the reload is bound to reach C.
    recorder->exec("UPDATE todos SET tags='not json' WHERE id='C'");
    type(find("todo-search"), "e");
    EXPECT_TRUE(shown("todo-error"));
    EXPECT_FALSE(text("todo-error").isEmpty());
    EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B", "C"})) << "the previous list stays";
}

// The display zone comes from the environment at each call, and the date format from the current
// locale. A stamp that cannot be parsed is returned as it is, such as "yesterday" or a time
// without an offset.
TEST(TodoTime, DisplayZoneAndFallbacks) {
    test::qtApp();
    ASSERT_TRUE(locales::facility().setLocale("en").ok());
    struct tc {
        const char* zone;
        const char* stamp;
        const char* shown;
    };
    // 02:00 UTC less three and a half hours is 22:30 on the day before, so the date must move with
    // the clock. Berlin is two hours ahead in July, which gives 12:00 and the summer abbreviation.
    for (const tc& c :
         {tc{"+08:00", "2025-03-05T14:30:00Z", "Mar 5, 2025 · 22:30 +08:00"},
          tc{"+08:00", "2025-03-05T14:30:00.123456789Z", "Mar 5, 2025 · 22:30 +08:00"},
          tc{"-03:30", "2025-03-05T02:00:00Z", "Mar 4, 2025 · 22:30 -03:30"},
          tc{"Europe/Berlin", "2025-07-01T10:00:00Z", "Jul 1, 2025 · 12:00 CEST"},
          tc{"UTC", "2025-03-05T14:30:00Z", "Mar 5, 2025 · 14:30 UTC"},
          // An unresolvable display zone keeps the offset written in the text.
          tc{"Nowhere/City", "2025-03-05T14:30:00+05:30", "Mar 5, 2025 · 14:30 +05:30"},
          tc{"Nowhere/City", "2025-03-05T14:30:00Z", "Mar 5, 2025 · 14:30 UTC"},
          tc{"+08:00", "yesterday", "yesterday"}, tc{"+08:00", "2025-03-05 14:30", "2025-03-05 14:30"}}) {
        test::ScopedEnv tz("TAVRICK_TIMEZONE", c.zone);
        EXPECT_EQ(todoTime(c.stamp), c.shown) << c.zone << " " << c.stamp;
    }
    // The same instant as the first case, so only the locale can account for the different date
    // text; the clock and the offset stay the same.
    test::ScopedEnv tz("TAVRICK_TIMEZONE", "+08:00");
    ASSERT_TRUE(locales::facility().setLocale("zh-Hans").ok());
    EXPECT_EQ(todoTime("2025-03-05T14:30:00Z"), "2025年3月5日 · 22:30 +08:00");
    // The locale is set on the shared facility and outlasts this test, so English is put back for
    // whatever runs next.
    ASSERT_TRUE(locales::facility().setLocale("en").ok());
}

}  // namespace
}  // namespace tavrick::gui
