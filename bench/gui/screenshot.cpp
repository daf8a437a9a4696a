// tavrick-screenshot OUTDIR LOCALE light|dark [DB]: starts the shell on a fixture database (a few
// hundred generated entries and a few todos unless DB is given), selects an entry and writes
// main-<locale>-<look>.png and capture-<locale>-<look>.png, then the Todos page with a todo selected
// (todos-…) and its editor in both modes (editor-formatted-…, editor-source-…). scripts/screenshot
// runs it under Xvfb with a tray host.
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/gui/journal_data.h"
#include "gui/pages/todos/todo_editor.h"
#include "gui/shell/capture_panel.h"
#include "gui/shell/desktop.h"
#include "journal/store.h"
#include "locales/locale.h"

using namespace tavrick;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTDIR LOCALE light|dark [DB]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1], locale = argv[2];
    const bool dark = std::string(argv[3]) == "dark";
    std::string db = argc > 4 ? argv[4] : "";
    std::filesystem::create_directories(out);
    if (db.empty()) {
        db = out + "/fixture.db";
        if (!std::filesystem::exists(db)) {
            auto s = journal::Store::Open(db);
            if (!s) return 1;
            (void)(*s)->Close();
            if (!bench::generateEntries(db, 300, 7, std::chrono::minutes(200)).empty()) return 1;
        }
    }
    auto store = journal::Store::Open(db);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message().c_str());
        return 1;
    }
    journal::TodoFilter all;
    all.Status = "all";
    if (auto listed = (*store)->ListTodos(all); listed && listed->empty()) {
        struct seed {
            const char* title;
            const char* details;
            std::vector<std::string> tags;
            bool done;
        };
        const seed seeds[] = {
            {"Write the release notes for 2.4", "", {"release", "docs"}, false},
            {"Follow up on the migration with the data team",
             "## Context\n\nThe **backfill** stalled at 60 %.\n\n- check the `sync_queue` depth\n- ask about "
             "the "
             "vendor's rate limit\n\n[Runbook](https://example.com/runbook)",
             {"backend", "ops"},
             false},
            {"Profile the search keystroke on a large journal", "Target: *under 16 ms*.", {"perf"}, false},
            {"Rotate the staging credentials", "", {"ops"}, true},
        };
        for (const seed& t : seeds) {
            auto added = (*store)->AddTodo(t.title, t.details, "", t.tags);
            if (added && t.done) (void)(*store)->CompleteTodo(added->ID, true);
        }
    }
    int qargc = 1;
    QApplication qapp(qargc, argv);
    (void)locales::facility().setLocale(locale);
    gui::runOptions o;
    o.dark = dark;
    gui::Shell shell(**store, std::move(o));
    const QString suffix = QString::fromStdString(locale + "-" + (dark ? "dark" : "light"));
    QTimer::singleShot(0, [&] {
        shell.ready();
        auto& a = shell.state();
        if (a.entries.size() > 2) a.selected = a.entries[2].ID;
        if (!a.tagCounts.empty()) {
            a.tag = a.tagCounts.front().Name;
            a.refresh();
        }
        shell.mainWindow()->render();
    });
    QTimer::singleShot(800, [&] {
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(QString::fromStdString(out) + "/main-" + suffix + ".png");
        shell.capture().text = "Follow up on the migration #backend #ops";
        shell.showCapture();
    });
    QTimer::singleShot(1400, [&] {
        shell.capturePanel()->render();
        shell.capturePanel()->grab().save(QString::fromStdString(out) + "/capture-" + suffix + ".png");
        if (QScreen* s = QGuiApplication::primaryScreen())
            s->grabWindow(0).save(QString::fromStdString(out) + "/screen-" + suffix + ".png");
        shell.capture().text.clear();
        shell.capturePanel()->hide();
        shell.showMain("todos");
        auto& a = shell.state();
        if (a.todos.size() > 1) a.todoSelected = a.todos[1].ID;
        shell.mainWindow()->render();
    });
    QTimer::singleShot(2000, [&] {
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(QString::fromStdString(out) + "/todos-" + suffix + ".png");
        auto& a = shell.state();
        for (const auto& t : a.todos)
            if (t.ID == a.todoSelected) a.editTodo(t);
        shell.mainWindow()->render();
    });
    QTimer::singleShot(2500, [&] {
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(QString::fromStdString(out) + "/editor-formatted-" + suffix + ".png");
        if (auto& e = shell.state().editor) e->switchMode(gui::kSource);
        shell.mainWindow()->render();
    });
    QTimer::singleShot(3000, [&] {
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(QString::fromStdString(out) + "/editor-source-" + suffix + ".png");
        QCoreApplication::exit(0);
    });
    const int rc = QApplication::exec();
    (void)locales::facility().setLocale("");
    return rc;
}
