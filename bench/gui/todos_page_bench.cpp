// The Todos page on 10,000 todos and 100,000 entries: a search keystroke from key event to completed
// render (and what each part of it costs), opening the todo editor (its `Tags` read scans every
// row's JSON), and the same queries run raw through the SQLite C API for comparison.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "fixture_data.h"
#include "gui/app.h"
#include "gui/pages/todos/todo_list.h"
#include "gui/shell/main_window.h"
#include "gui/widgets/theme.h"
#include "journal/store.h"

namespace {

using namespace tavrick;

std::string dbPath;
std::unique_ptr<journal::Store> store;
std::unique_ptr<gui::app> state;
std::unique_ptr<gui::MainWindow> window;

void settle() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The scheduled render, run now, and the turns that build the rest of a long list.
void renderAll() {
    window->render();
    while (window->building()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void openWindow(const std::string& status = "open", bool background = false) {
    window.reset();
    state = gui::newApp(*store, background);
    state->hooks.post = [](std::function<void()> fn) {
        fn();
        window->invalidate();
    };
    state->todos.status = status;
    window = std::make_unique<gui::MainWindow>(*state);
    state->switchPage("todos");
    state->refresh();
    window->show();
    renderAll();
    settle();
}

QLineEdit* search() {
    return window->findChild<QLineEdit*>("todo-search");
}

int rowCount() {
    int n = 0;
    for (auto* r : window->findChildren<gui::TodoRow*>()) n += !r->objectName().isEmpty();
    return n;
}

// Type a letter, then take it back: two keystrokes, each reloading and rendering 100 rows.
void BM_TodoSearchKeystroke(benchmark::State& st) {
    openWindow(st.range(0) ? "all" : "open");
    auto* s = search();
    s->setFocus();
    bool typed = false;
    for (auto _ : st) {
        if (!typed)
            QTest::keyClick(s, 'e');
        else
            QTest::keyClick(s, Qt::Key_Backspace);
        typed = !typed;
        renderAll();
    }
    st.counters["rows"] = rowCount();
}
BENCHMARK(BM_TodoSearchKeystroke)
    ->ArgName("all")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// A keystroke that matches nothing: both queries scan every todo.
void BM_TodoSearchNoMatchKeystroke(benchmark::State& st) {
    openWindow();
    auto* s = search();
    s->setFocus();
    QTest::keyClicks(s, "zzq");
    settle();
    bool typed = false;
    for (auto _ : st) {
        if (!typed)
            QTest::keyClick(s, 'x');
        else
            QTest::keyClick(s, Qt::Key_Backspace);
        typed = !typed;
        renderAll();
    }
}
BENCHMARK(BM_TodoSearchNoMatchKeystroke)->Unit(benchmark::kMillisecond);

// The parts of a keystroke.
void BM_KeystrokeListTodos(benchmark::State& st) {
    journal::TodoFilter f;
    f.Limit = 100;
    bool typed = false;
    for (auto _ : st) {
        f.Query = typed ? "" : "e";
        typed = !typed;
        benchmark::DoNotOptimize(store->ListTodos(f));
    }
}
BENCHMARK(BM_KeystrokeListTodos)->Unit(benchmark::kMillisecond);

void BM_KeystrokeTodoCounts(benchmark::State& st) {
    journal::TodoFilter f;
    bool typed = false;
    for (auto _ : st) {
        f.Query = typed ? "" : "e";
        typed = !typed;
        benchmark::DoNotOptimize(store->TodoCounts(f));
    }
}
BENCHMARK(BM_KeystrokeTodoCounts)->Unit(benchmark::kMillisecond);

void BM_KeystrokeTagCounts(benchmark::State& st) {
    openWindow();
    for (auto _ : st) state->refreshTags();
}
BENCHMARK(BM_KeystrokeTagCounts)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeRender(benchmark::State& st) {
    openWindow();
    journal::TodoFilter f;
    f.Limit = 100;
    auto all = *store->ListTodos(f);
    f.Query = "e";
    auto some = *store->ListTodos(f);
    bool flip = false;
    for (auto _ : st) {
        state->todos.list = flip ? all : some;
        flip = !flip;
        renderAll();
    }
}
BENCHMARK(BM_KeystrokeRender)->Unit(benchmark::kMillisecond);

// New todo → the editor rendered in the pane, then closed again (not timed). With changed=1 the
// database changes before every opening (a todo ticked off and back through a second connection),
// so the store cannot reuse its last `Tags` answer. With background=1 the known tags are read on
// their worker, as in the app: the time is the window's, and the suggestions fill in after it.
void BM_OpenEditor(benchmark::State& st) {
    const bool background = st.range(1) != 0;
    openWindow("open", background);
    sqlite3* other = nullptr;
    sqlite3_open(dbPath.c_str(), &other);
    auto* newTodo = window->findChild<QPushButton*>("new-todo");
    bool flip = false;
    size_t suggestions = 0;
    for (auto _ : st) {
        st.PauseTiming();
        state->todos.editor.reset();
        window->render();
        settle();
        if (st.range(0)) {
            flip = !flip;
            sqlite3_exec(other,
                         flip ? "UPDATE todos SET completed_at='2025-01-01T00:00:00Z' WHERE rowid=1"
                              : "UPDATE todos SET completed_at=NULL WHERE rowid=1",
                         nullptr, nullptr, nullptr);
        }
        st.ResumeTiming();
        newTodo->click();
        window->render();
        st.PauseTiming();
        while (state->reads.working(gui::readKind::tagList)) QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (state->todos.editor) suggestions = state->todos.editor->suggestions.size();
        st.ResumeTiming();
    }
    st.counters["suggestions"] = static_cast<double>(suggestions);
    state->todos.editor.reset();
    sqlite3_close(other);
    window.reset();
    state.reset();
}
BENCHMARK(BM_OpenEditor)
    ->ArgNames({"changed", "background"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_StoreTags(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(store->Tags());
}
BENCHMARK(BM_StoreTags)->Unit(benchmark::kMicrosecond);

// The same SQL through the C API on a second connection: the floor the store can reach.
void rawQuery(benchmark::State& st, const char* sql, const char* bind) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) st.SkipWithError(sqlite3_errmsg(db));
    for (auto _ : st) {
        if (bind) sqlite3_bind_text(s, 1, bind, -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) ++rows;
        sqlite3_reset(s);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}

void BM_RawListTodosSearch(benchmark::State& st) {
    rawQuery(
        st,
        "SELECT id,title,details,project,tags,created_at,completed_at FROM todos WHERE 1=1 AND "
        "completed_at IS NULL AND (instr(lower(title),lower(?1))>0 OR instr(lower(details),lower(?1))>0) "
        "ORDER BY created_at DESC,id DESC LIMIT 100 OFFSET 0",
        "e");
}
BENCHMARK(BM_RawListTodosSearch)->Unit(benchmark::kMillisecond);

void BM_RawTodoCountsSearch(benchmark::State& st) {
    rawQuery(
        st,
        "SELECT count(*) FILTER (WHERE completed_at IS NULL), count(*) FILTER (WHERE completed_at IS NOT "
        "NULL) FROM todos WHERE 1=1 AND (instr(lower(title),lower(?1))>0 OR "
        "instr(lower(details),lower(?1))>0)",
        "e");
}
BENCHMARK(BM_RawTodoCountsSearch)->Unit(benchmark::kMillisecond);

void BM_RawTags(benchmark::State& st) {
    rawQuery(
        st,
        "SELECT value FROM (\n SELECT value FROM entries, json_each(entries.tags)\n UNION ALL SELECT value "
        "FROM todos, json_each(todos.tags)\n ) GROUP BY value ORDER BY COUNT(*) DESC, value ASC",
        nullptr);
}
BENCHMARK(BM_RawTags)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto dir = std::filesystem::temp_directory_path() / "tavrick-bench";
    std::filesystem::create_directories(dir);
    dbPath = (dir / "todos-100k.db").string();
    if (!std::filesystem::exists(dbPath)) {
        if (auto err = bench::generateFixture(dbPath, bench::FixtureSize{}); !err.empty()) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
    }
    auto s = journal::Store::Open(dbPath);
    if (!s) return 1;
    store = std::move(*s);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QApplication qapp(qargc, argv);
    gui::applyTheme(qapp, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    window.reset();
    state.reset();
    return 0;
}
