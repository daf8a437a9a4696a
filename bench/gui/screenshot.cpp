// tavrick-screenshot OUTDIR LOCALE light|dark [DB]: starts the shell on a fixture database (a few
// hundred generated entries unless DB is given), selects an entry and writes main-<locale>-<look>.png
// and capture-<locale>-<look>.png. scripts/screenshot runs it under Xvfb with a tray host.
#include <cstdio>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include "bench/gui/journal_data.h"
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
        QCoreApplication::exit(0);
    });
    const int rc = QApplication::exec();
    (void)locales::facility().setLocale("");
    return rc;
}
