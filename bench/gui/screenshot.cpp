// tavrick-screenshot OUTDIR LOCALE light|dark [DB]: starts the shell on a fixture database (a few
// hundred generated entries unless DB is given), selects an entry and writes main-<locale>-<look>.png
// and capture-<locale>-<look>.png, then the Recaps page (recaps-*.png). scripts/screenshot runs it
// under Xvfb with a tray host.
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

namespace {

const char* kReport =
    "## Completed\n\n- Shipped **CSV import** for the billing webhook; release notes for 2.4 are out.\n"
    "- Migrated the sync queue to the new SQLite WAL settings.\n\n"
    "## Decisions and progress\n\n- Token refresh now happens only when a recap is generated.\n"
    "- Search indexing: profiled, 3× faster on large journals.\n\n"
    "## Blockers\n\n- Dark mode colours wait for design review.\n\n"
    "## Follow-ups\n\n- Review the onboarding screens.\n- Harden the tray menu on Wayland.";

// The Recaps page: a generated draft rendered and as Markdown, then a saved recap opened from the
// history: recaps-preview-, recaps-markdown- and recaps-history-<locale>-<look>.png.
void recapShots(gui::Shell& shell, const std::string& out, const QString& suffix) {
    auto& a = shell.state();
    auto grab = [&shell, out, suffix](const char* name) {
        shell.mainWindow()->render();
        QCoreApplication::processEvents();
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(QString::fromStdString(out) + "/" + name + "-" + suffix + ".png");
    };
    shell.showMain("recaps");
    a.aiActive = "shown";
    journal::Recap& r = a.recap.report;
    r.Date = a.recap.date;
    r.Timezone = a.recap.timezone;
    r.Language = a.recap.language;
    r.Model = "gpt-5";
    r.Markdown = kReport;
    for (const auto& c : a.recap.choices) r.Sources.push_back(c.source);
    if (r.Sources.empty()) r.Sources.push_back({"note", "X", "Wrote the recap", "", "", {}, ""});
    a.recap.models = {{"gpt-5", "GPT-5", "list"}, {"gpt-5-mini", "GPT-5 mini", "list"}};
    a.recap.complete = a.recap.dirty = a.recap.preview = true;
    QTimer::singleShot(300, [grab, &a] {
        grab("recaps-preview");
        a.recap.preview = false;
    });
    QTimer::singleShot(700, [grab, &a] {
        grab("recaps-markdown");
        a.saveRecap();
        a.newRecap();
        if (!a.recap.history.empty()) a.openRecap(a.recap.history.front());
    });
    QTimer::singleShot(1100, [grab] {
        grab("recaps-history");
        QCoreApplication::exit(0);
    });
}

}  // namespace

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
        if (shell.capturePanel()) shell.capturePanel()->hide();
        recapShots(shell, out, suffix);
    });
    const int rc = QApplication::exec();
    (void)locales::facility().setLocale("");
    return rc;
}
