// The main window on the Todos page over a real store; todos written through the second connection
// with fixed ids and creation times, so the listing order is known.
#pragma once

#include <sqlite3.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/pages/todos/todo_editor.h"
#include "gui/pages/todos/todo_list.h"
#include "gui/widget_fixture.h"

namespace tavrick::test {

struct TodoRowData {
    std::string id;
    std::string title;
    std::string createdAt = "2025-03-05T14:30:00Z";
    std::string tagsJSON = "[]";
    std::string details;
    std::string project;
    std::optional<std::string> completedAt;
};

class TodosWindowTest : public WindowTest {
  protected:
    // A failed ASSERT leaves only this helper, not the calling test. A failed step is reported
    // with SQLite's message and the statement is still finalized.
    void insert(const TodoRowData& t) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(recorder->handle(),
                               "INSERT INTO todos (id,title,details,project,tags,created_at,completed_at) "
                               "VALUES (?,?,?,?,?,?,?)",
                               -1, &st, nullptr),
            SQLITE_OK);
        // The order must match the column list in the SQL: entry i is bound to parameter i + 1, so
        // createdAt is the sixth.
        const std::string* texts[] = {&t.id, &t.title, &t.details, &t.project, &t.tagsJSON, &t.createdAt};
        for (int i = 0; i < 6; ++i) sqlite3_bind_text(st, i + 1, texts[i]->c_str(), -1, SQLITE_TRANSIENT);
        // A parameter that was never bound is NULL in SQLite, so no else branch is needed.
        if (t.completedAt) sqlite3_bind_text(st, 7, t.completedAt->c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(recorder->handle());
        sqlite3_finalize(st);
    }
    // n open todos "T000".. one minute apart, newest (T000) first.
    void series(int n, const std::string& tagsJSON = "[]") {
        recorder->exec("BEGIN");
        for (int i = 0; i < n; ++i) {
            char id[16], stamp[32];
            std::snprintf(id, sizeof id, "T%03d", i);
            // i = 0 gives 23:59, i = 60 gives 22:59 and i = 99 gives 22:20. The hour would turn
            // negative from i = 1440 on.
            std::snprintf(stamp, sizeof stamp, "2025-03-05T%02d:%02d:00Z", 23 - i / 60, 59 - i % 60);
            insert({id, std::string("Todo ") + id, stamp, tagsJSON});
        }
        recorder->exec("COMMIT");
    }
    // One column of the row through the second connection.
    std::optional<std::string> column(const std::string& id, const std::string& col) {
        sqlite3_stmt* st = nullptr;
        // A column name cannot be a bound parameter, so it is joined into the text; the id is
        // bound.
        sqlite3_prepare_v2(recorder->handle(), ("SELECT " + col + " FROM todos WHERE id=?").c_str(), -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        std::optional<std::string> out;
        // A missing row and a NULL value both come back as nullopt. The text is copied before
        // finalize, which ends the life of SQLite's pointer.
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out;
    }
    int todoCount() {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(recorder->handle(), "SELECT count(*) FROM todos", -1, &st, nullptr);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    }

    void openTodos() {
        newState();
        window = std::make_unique<gui::MainWindow>(*state);
        state->switchPage("todos");
        state->refresh();
        window->show();
        window->render();
        settle();
    }
    // Listed todo ids in order, from the rows on screen.
    std::vector<std::string> rows() const {
        // findChildren follows the object tree, not the screen, so the rows are sorted by their
        // height in the window. Visibility is not checked.
        std::vector<std::pair<int, std::string>> found;
        for (auto* r : window->findChildren<gui::TodoRow*>())
            if (!r->objectName().isEmpty()) found.emplace_back(windowY(r), r->objectName().toStdString());
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    }
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    QString text(const QString& key) const {
        auto* l = find<QLabel>(key);
        return l ? l->text() : QString();
    }
    // The visible texts under a widget.
    QStringList texts(QWidget* root) const {
        QStringList out;
        for (auto* l : root->findChildren<QLabel*>())
            if (l->isVisibleTo(window.get())) out << l->text();
        return out;
    }
    // The text is added to what the field already holds: "T0" and then "9" leaves "T09".
    void type(QWidget* w, const QString& text) {
        w->setFocus();
        QTest::keyClicks(w, text);
        settle();
    }
    void press(const QString& key) {
        auto* b = find<QPushButton>(key);
        ASSERT_NE(b, nullptr) << key.toStdString();
        ASSERT_TRUE(b->isVisibleTo(window.get())) << key.toStdString();
        b->click();
        settle();
    }
};

// The Todos window with the todo editor's state and its two details views at hand.
class TodoEditorWindowTest : public TodosWindowTest {
  protected:
    // Points into the optional, so it must not be kept after the editor closes.
    gui::todoEditor* ed() { return state->todos.editor ? &*state->todos.editor : nullptr; }
    QTextEdit* rich() { return find<QTextEdit>("rich-details"); }
    QPlainTextEdit* source() { return find<QPlainTextEdit>("source-details"); }
    void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(w, static_cast<Qt::Key>(k), m);
        settle();
    }
};

}  // namespace tavrick::test
