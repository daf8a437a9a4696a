// A busy week on the Recaps page, as a user meets it: 3,000 journal entries (most of them commits from
// git capture), 40 todos completed and 5 dailies saved in one week. The page opens on a day of it, and
// the script switches to Week (the sources load and their rows are made), drafts the outline, shows it
// rendered, goes back to the text, unticks every source and ticks them all again (where the page has
// the bulk choices), and unticks one row. For each step: the longest time the UI thread spent in one
// event (a stall: the window can neither paint nor take input meanwhile) and the time until the window
// was idle again (nothing to do for 150 ms, the step's own work done).
//
//     recaps_week_bench [ENTRIES]      # default 3,000
//
// With SLOW=1 every event that holds the UI thread over 16 ms is named on stderr.
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "timed_app.h"
#include "core/clock.h"
#include "core/timefmt.h"
#include "gui/app.h"
#include "gui/shell/main_window.h"
#include "gui/widgets/theme.h"
#include "journal/store.h"

namespace {

using namespace tavrick;
using bench::Clock;
using bench::ms;
using bench::TimedApp;

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sql: %s\n", err ? err : "?");
        std::exit(1);
    }
}

// The week of Monday 2025-03-10 in UTC, written as the recorder and git capture write it.
void seed(const std::string& path, int entries) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO entries (id,occurred_at,timezone,project,tags,kind,summary,details) "
                       "VALUES (?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    const char* kinds[] = {"commit", "commit", "commit", "commit", "commit", "commit", "commit",
                           "note",   "milestone", "decision"};
    const char* projects[] = {"/home/me/src/shop", "/home/me/src/api", "/srv/ops", ""};
    const char* tags[] = {"[]", "[\"api\"]", "[\"api\",\"db\"]", "[\"ops\"]"};
    const long week = 7L * 24 * 3600;
    for (int i = 0; i < entries; ++i) {
        const long at = 1741564800L + (week - 3600) * i / entries + 1800;  // 2025-03-10T00:30Z onwards
        const auto t = core::TimePoint(std::chrono::seconds(at));
        const std::string id = "E" + std::to_string(100000 + i);
        const std::string when = core::formatEntryInstant(t);
        const std::string summary = std::string(i % 7 == 0 ? "fix(api): " : "feat: ") + "change " +
                                    std::to_string(i) + " to the order importer's *retry* handling";
        const std::string details = "Touches importer.cpp and its tests; see the review for the " +
                                    std::to_string(i % 13) + " cases it covers.";
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, when.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, "UTC", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, projects[i % 4], -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, tags[i % 4], -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 6, kinds[i % 10], -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 7, summary.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 8, details.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    for (int i = 0; i < 40; ++i) {
        const std::string day = "2025-03-1" + std::to_string(i % 7);
        exec(db, "INSERT INTO todos (id,title,details,project,tags,created_at,completed_at) VALUES ('T" +
                     std::to_string(i) + "','Follow up " + std::to_string(i) + "','','','[]','2025-03-01T08:00:00Z','" +
                     day + "T15:00:00Z')");
    }
    for (int d = 0; d < 5; ++d) {
        const std::string day = "2025-03-1" + std::to_string(d);
        exec(db, "INSERT INTO recaps (id,date,timezone,language,model,markdown,sources,created_at,updated_at) "
                 "VALUES ('R" + std::to_string(d) + "','" + day + "','UTC','en','gpt-fast','# Daily report " + day +
                     "\n\n## Completed\n\n- Importer retries\n- Review of the API','[{\"kind\":\"note\",\"id\":\"x\","
                     "\"title\":\"t\",\"tags\":[]}]','" + day + "T18:00:00Z','" + day + "T18:00:00Z')");
    }
    exec(db, "COMMIT");
    sqlite3_close(db);
}

struct Step {
    const char* name;
    std::function<bool()> act;  // false: the page has no such control
};

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 3000;
    const auto dir = std::filesystem::temp_directory_path() / "tavrick-bench";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "recaps-week.db").string();
    std::filesystem::remove(path);
    auto opened = journal::Store::Open(path);
    if (!opened) return 1;
    std::unique_ptr<journal::Store> store = std::move(*opened);
    seed(path, entries);

    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TAVRICK_TIMEZONE", "UTC");
    int qargc = 1;
    TimedApp qapp(qargc, argv, std::chrono::milliseconds(16));
    gui::applyTheme(qapp, false);
    core::ScopedClock clock(*core::parseInstant("2025-03-12T15:00:00Z"));

    std::unique_ptr<gui::MainWindow> window;
    auto state = gui::newApp(*store, true);
    state->hooks.post = [&](std::function<void()> fn) {
        auto run = [&, fn = std::move(fn)] {
            fn();
            if (window) window->invalidate();
        };
        if (QThread::currentThread() == qApp->thread()) return run();
        QMetaObject::invokeMethod(qApp, run, Qt::BlockingQueuedConnection);
    };
    state->hooks.background = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
    state->recap = gui::newRecapState();
    state->recap.firstWeekday = 1;
    state->switchPage("recaps");
    window = std::make_unique<gui::MainWindow>(*state);
    window->resize(1280, 860);
    window->show();
    state->refresh();
    window->render();

    auto find = [&](const char* key) { return window->findChild<QAbstractButton*>(QString::fromLatin1(key)); };
    auto click = [&](const char* key) {
        QAbstractButton* b = find(key);
        if (!b || !b->isVisible() || !b->isEnabled()) return false;
        b->click();
        return true;
    };
    // Waits until the UI thread has had nothing to do for 150 ms; the time until its last work.
    auto settle = [&](Clock::time_point from) {
        qapp.lastBusy = from;
        for (;;) {
            QTest::qWait(10);
            if (Clock::now() - qapp.lastBusy > std::chrono::milliseconds(150)) break;
        }
        return qapp.lastBusy - from;
    };
    settle(Clock::now());

    const Step steps[] = {
        {"Week: the sources load and their rows are made", [&] { return click("recap-span-week"); }},
        {"Draft outline", [&] { return click("draft-outline"); }},
        {"Preview (the outline rendered)", [&] { return click("preview-recap"); }},
        {"Edit (back to the text)", [&] { return click("edit-recap"); }},
        {"Select none", [&] { return click("recap-select-none"); }},
        {"Select all", [&] { return click("recap-select-all"); }},
        {"untick one source", [&] {
             auto* sources = window->findChild<QWidget*>(QStringLiteral("recap-sources"));
             auto* row = sources ? sources->findChild<QWidget*>(QStringLiteral("E100007")) : nullptr;
             auto* check = row ? row->findChild<QCheckBox*>(QStringLiteral("source-check")) : nullptr;
             if (!check) return false;
             check->click();
             return true;
         }},
    };
    std::printf("%d entries, 40 todos, 5 dailies in the week\n\n| step | longest UI-thread stall | time to settle |\n"
                "|---|---|---|\n",
                entries);
    for (const Step& s : steps) {
        qapp.longest = {};
        const auto from = Clock::now();
        if (!s.act()) {
            std::printf("| %s | — | — |\n", s.name);
            continue;
        }
        const auto took = settle(from);
        std::printf("| %s | %.1f ms | %.0f ms |\n", s.name, ms(qapp.longest), ms(took));
        std::fflush(stdout);
    }
    std::printf("\nsources listed: %zu, selected: %lld, draft %zu bytes\n", state->recap.choices.size(),
                static_cast<long long>(gui::countChoices(state->recap.choices).selected),
                state->recap.report.Markdown.size());
    window.reset();
    state.reset();
    return 0;
}
