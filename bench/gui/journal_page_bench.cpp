// The Journal page on 100,000 entries: a search keystroke from key event to completed render (and
// what each part of it costs), the render after Load more reaches 1,000 cards with the peak memory,
// and the same queries run raw through the SQLite C API for comparison.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "bench/gui/journal_data.h"
#include "gui/app.h"
#include "gui/pages/journal/entry_list.h"
#include "gui/shell/main_window.h"
#include "gui/widgets/theme.h"
#include "journal/store.h"

namespace {

using namespace tavrick;

std::string dbPath;
std::unique_ptr<journal::Store> store;
std::unique_ptr<gui::app> state;
std::unique_ptr<gui::MainWindow> window;

void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The scheduled render, run now, and the turns that build the rest of a long list.
void renderAll() {
    window->render();
    while (window->building()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void openWindow() {
    state = gui::newApp(*store);
    window = std::make_unique<gui::MainWindow>(*state);
    window->show();
    renderAll();
    settle();
}

QLineEdit* search() { return window->findChild<QLineEdit*>("search"); }

// Type a letter, then take it back: two keystrokes, each reloading and rendering 100 cards.
void BM_SearchKeystroke(benchmark::State& st) {
    openWindow();
    auto* s = search();
    s->setFocus();
    bool typed = false;
    for (auto _ : st) {
        if (!typed) QTest::keyClick(s, 'e'); else QTest::keyClick(s, Qt::Key_Backspace);
        typed = !typed;
        renderAll();
    }
    st.counters["cards"] = window->findChildren<gui::EntryCard*>().size();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The parts of a keystroke.
void BM_KeystrokeList(benchmark::State& st) {
    journal::EntryFilter f;
    f.Limit = 100;
    bool typed = false;
    for (auto _ : st) {
        f.Query = typed ? "" : "e";
        typed = !typed;
        benchmark::DoNotOptimize(store->List(f));
    }
}
BENCHMARK(BM_KeystrokeList)->Unit(benchmark::kMillisecond);

// Nothing changed between keystrokes: the store answers from its memo after reading the stamp.
void BM_KeystrokeTagCounts(benchmark::State& st) {
    openWindow();
    for (auto _ : st) state->refreshTags();
}
BENCHMARK(BM_KeystrokeTagCounts)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeRender(benchmark::State& st) {
    openWindow();
    journal::EntryFilter f;
    f.Limit = 100;
    auto all = *store->List(f);
    f.Query = "e";
    auto some = *store->List(f);
    bool flip = false;
    for (auto _ : st) {
        state->journal.entries = flip ? all : some;
        flip = !flip;
        renderAll();
    }
}
BENCHMARK(BM_KeystrokeRender)->Unit(benchmark::kMillisecond);

void BM_SearchNoMatchKeystroke(benchmark::State& st) {
    openWindow();
    auto* s = search();
    s->setFocus();
    QTest::keyClicks(s, "zzq");
    settle();
    bool typed = false;
    for (auto _ : st) {
        if (!typed) QTest::keyClick(s, 'x'); else QTest::keyClick(s, Qt::Key_Backspace);
        typed = !typed;
        renderAll();
    }
}
BENCHMARK(BM_SearchNoMatchKeystroke)->Unit(benchmark::kMillisecond);

long peakKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// From 900 cards, press Load more: List of 1,000 and the render that adds 100 cards.
void BM_LoadMoreTo1000(benchmark::State& st) {
    openWindow();
    for (auto _ : st) {
        st.PauseTiming();
        state->journal.limit = 900;
        state->refresh();
        renderAll();
        settle();
        auto* more = window->findChild<QPushButton*>("load-more");
        st.ResumeTiming();
        more->click();
        renderAll();
    }
    st.counters["cards"] = window->findChildren<gui::EntryCard*>().size();
    st.counters["peak_MiB"] = peakKiB() / 1024.0;
}
BENCHMARK(BM_LoadMoreTo1000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RenderOnly1000(benchmark::State& st) {
    openWindow();
    state->journal.limit = 1000;
    state->refresh();
    renderAll();
    for (auto _ : st) {
        state->journal.selected = state->journal.entries[st.iterations() % 1000].ID;  // a click: restyle two cards
        renderAll();
    }
}
BENCHMARK(BM_RenderOnly1000)->Unit(benchmark::kMillisecond);

// With n cards shown, one new entry arrives at the top (the last card drops off the page): the render
// that makes its card and puts it first. The list it renders is the reload's answer.
void BM_NewEntryAtTop(benchmark::State& st) {
    openWindow();
    state->journal.limit = static_cast<int>(st.range(0));
    state->refresh();
    renderAll();
    settle();
    const std::vector<journal::Entry> before = state->journal.entries;
    std::vector<journal::Entry> after;
    after.reserve(before.size());
    journal::Entry fresh = before.front();
    fresh.ID = "bench-new";
    fresh.Summary = "Just recorded";
    after.push_back(fresh);
    after.insert(after.end(), before.begin(), before.end() - 1);
    // Beside the whole of it, the longest turn of the event loop it took: what holds the window.
    double longest = 0;
    int turns = 0;
    for (auto _ : st) {
        st.PauseTiming();
        state->journal.entries = before;
        renderAll();
        settle();
        state->journal.entries = after;
        st.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        window->render();
        for (;;) {
            const auto t1 = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(t1 - t0).count());
            ++turns;
            if (!window->building()) break;
            t0 = t1;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    st.counters["cards"] = window->findChildren<gui::EntryCard*>().size();
    st.counters["longest_turn_ms"] = longest;
    st.counters["turns"] = static_cast<double>(turns) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_NewEntryAtTop)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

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

void BM_RawFirstPage(benchmark::State& st) {
    rawQuery(st, "SELECT id, occurred_at, timezone, project, kind, summary, details, source_ref, event_key, tags "
                 "FROM entries ORDER BY occurred_at DESC, id DESC LIMIT 100", nullptr);
}
BENCHMARK(BM_RawFirstPage)->Unit(benchmark::kMillisecond);

void BM_RawSearchNoMatch(benchmark::State& st) {
    rawQuery(st, "SELECT id, occurred_at, timezone, project, kind, summary, details, source_ref, event_key, tags "
                 "FROM entries WHERE (instr(lower(summary),lower(?1))>0 OR instr(lower(details),lower(?1))>0) "
                 "ORDER BY occurred_at DESC,id DESC LIMIT 100", "zzqx");
}
BENCHMARK(BM_RawSearchNoMatch)->Unit(benchmark::kMillisecond);

void BM_RawTagCounts(benchmark::State& st) {
    rawQuery(st, "SELECT value, COUNT(*) FROM entries, json_each(entries.tags) WHERE 1=1 GROUP BY value "
                 "ORDER BY COUNT(*) DESC, value ASC", nullptr);
}
BENCHMARK(BM_RawTagCounts)->Unit(benchmark::kMillisecond);

void BM_RawTagTotals(benchmark::State& st) {
    rawQuery(st, "SELECT COUNT(*), COALESCE(SUM(json_array_length(tags)=0),0) FROM entries WHERE 1=1", nullptr);
}
BENCHMARK(BM_RawTagTotals)->Unit(benchmark::kMillisecond);

void BM_StoreFirstPage(benchmark::State& st) {
    journal::EntryFilter f;
    f.Limit = 100;
    for (auto _ : st) benchmark::DoNotOptimize(store->List(f));
}
BENCHMARK(BM_StoreFirstPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto dir = std::filesystem::temp_directory_path() / "tavrick-bench";
    std::filesystem::create_directories(dir);
    dbPath = (dir / "startup-100k.db").string();
    const bool fresh = !std::filesystem::exists(dbPath);
    auto s = journal::Store::Open(dbPath);
    if (!s) return 1;
    store = std::move(*s);
    if (fresh) {
        if (auto err = bench::generateEntries(dbPath, 100000); !err.empty()) return 1;
    }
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
