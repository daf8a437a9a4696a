// tavrick-screenshot OUTDIR LOCALE light|dark [DB]: starts the shell on a fixture database (a few
// hundred generated entries unless DB is given), selects an entry and writes main-<locale>-<look>.png
// and capture-<locale>-<look>.png, the Todos page with a todo selected (todos-...) and its editor in
// both modes (editor-formatted-..., editor-source-...; a few todos are added to a fixture without
// any), then the Settings page signed out (settings-...), with two accounts
// of one email (settings-accounts-...) and under the ChatGPT welcome (welcome-...), the accounts
// coming from a vault in memory, its Desktop section with the shortcut grabbed on the X server
// (settings-desktop-...) and in two other states, then the Recaps page (recaps-..., a week's outline
// draft among them). scripts/screenshot runs it under Xvfb with a tray host. The clock stands at the
// end of the generated fixture's newest day, so the Journal's activity strip shows its weeks.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include "bench/gui/journal_data.h"
#include "chatgpt/client.h"
#include "core/clock.h"
#include "core/timefmt.h"
#include "gui/pages/todos/todo_editor.h"
#include "gui/shell/capture_panel.h"
#include "gui/shell/capture_shortcut.h"
#include "gui/shell/desktop.h"
#include "journal/store.h"
#include "locales/locale.h"

using namespace tavrick;

namespace {

// The credential document in memory: the screenshots need accounts, not a secret store.
class ShotVault : public chatgpt::Vault {
public:
    core::Result<std::string> Load() override { return text; }
    core::Status Save(const std::string& t) override {
        text = t;
        return core::ok();
    }
    std::string text;
};

// Two accounts of one user, the second active with plan access and not yet welcomed.
std::string twoAccounts() {
    chatgpt::state doc;
    doc.HostID = "urn:uuid:6f1c2d3e-4b5a-4c6d-8e7f-9a0b1c2d3e4f";
    for (const char* id : {"K3QZP7M2WX4RTY6BN5CVD2LHJA", "R7TN2XWQ5MZK3BPL6YHC4VDJ2A"}) {
        chatgpt::credential c;
        c.ID = id;
        c.ClientID = "app_shot";
        c.Subject = "user-shot";
        c.Email = "dev@example.com";
        c.PlanEnabled = true;
        c.AccessToken = "at";
        doc.Accounts.push_back(c);
    }
    doc.Active = doc.Accounts[1].ID;
    return chatgpt::encodeState(doc);
}

const char* kReport =
    "## Completed\n\n- Shipped **CSV import** for the billing webhook; release notes for 2.4 are out.\n"
    "- Migrated the sync queue to the new SQLite WAL settings.\n\n"
    "## Decisions and progress\n\n- Token refresh now happens only when a recap is generated.\n"
    "- Search indexing: profiled, 3× faster on large journals.\n\n"
    "## Blockers\n\n- Dark mode colours wait for design review.\n\n"
    "## Follow-ups\n\n- Review the onboarding screens.\n- Harden the tray menu on Wayland.";

// The Desktop section's other states, drawn from the state record (no desktop portal runs here): the
// shortcut bound through the desktop with its settings button and the login start on
// (settings-desktop-portal-...), and a clash leaving the command to bind (settings-desktop-clash-...).
void desktopShots(gui::Shell& shell, const QString& dir, const QString& suffix) {
    auto& d = shell.state().desktop;
    const gui::desktopState real = d;
    auto grab = [&shell, dir, suffix](const char* name) {
        shell.mainWindow()->render();
        QCoreApplication::processEvents();
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(dir + "/" + name + "-" + suffix + ".png");
    };
    using Via = gui::shortcutStatus::Via;
    using Problem = gui::shortcutStatus::Problem;
    d.shortcut = {Via::Desktop, "Ctrl+Shift+Space", Problem::None, "", true};
    d.configureShortcut = [] {};
    d.autostart = true;
    grab("settings-desktop-portal");
    d = real;
    d.shortcut = {Via::None, "Ctrl+Shift+Space", Problem::Clash, "", false};
    grab("settings-desktop-clash");
    d = real;
}

// The Recaps page: a generated draft rendered and as Markdown, then a saved recap opened from the
// history, then a week's outline draft: recaps-preview-, recaps-markdown-, recaps-history- and
// recaps-week-<locale>-<look>.png.
void recapShots(gui::Shell& shell, const std::string& out, const QString& suffix) {
    auto& a = shell.state();
    auto grab = [&shell, out, suffix](const char* name) {
        shell.mainWindow()->render();
        QCoreApplication::processEvents();
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(QString::fromStdString(out) + "/" + name + "-" + suffix + ".png");
    };
    shell.showMain("recaps");
    // The fixture's newest day, with the open todos, one source unticked and one opened.
    a.recap.date = "2025-03-14";
    a.recap.includeOpen = true;
    a.loadRecapSources();
    if (a.recap.choices.size() > 1) a.recap.choices[1].selected = false;
    if (!a.recap.choices.empty()) a.recap.choices.front().expanded = true;
    journal::Recap& r = a.recap.report;
    r.Date = a.recap.date;
    r.Timezone = a.recap.timezone;
    r.Language = a.recap.language;
    r.Model = "gpt-5";
    r.Markdown = kReport;
    for (const auto& c : a.recap.choices)
        if (c.selected) r.Sources.push_back(c.source);
    if (r.Sources.empty()) r.Sources.push_back({"note", "X", "Wrote the recap", "", "", {}, ""});
    a.recap.models = {{"gpt-5", "GPT-5", "list"}, {"gpt-5-mini", "GPT-5 mini", "list"}};
    a.recap.complete = a.recap.dirty = a.recap.preview = true;
    QTimer::singleShot(300, [grab, &a] {
        grab("recaps-preview");
        a.recap.preview = false;
    });
    QTimer::singleShot(700, [grab, &a] {
        grab("recaps-markdown");
        // The four runs share the fixture: one saved recap is enough for the history.
        if (a.recap.history.empty()) a.saveRecap();
        a.recap.dirty = false;
        a.newRecap();
        if (!a.recap.history.empty()) a.openRecap(a.recap.history.front());
    });
    QTimer::singleShot(1100, [grab, &a] {
        grab("recaps-history");
        // The week of that day, Monday first, with the saved daily among its sources, drafted as an
        // outline on the machine.
        a.newRecap();
        a.recap.span = gui::kSpanWeek;
        a.recap.firstWeekday = 1;
        a.recap.date = "2025-03-14";
        a.loadRecapSources();
        a.draftOutline();
    });
    QTimer::singleShot(1500, [grab] {
        grab("recaps-week");
        QCoreApplication::exit(0);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTDIR LOCALE light|dark [DB]\n", argv[0]);
        return 2;
    }
    core::ScopedClock clock{*core::parseInstant("2025-03-14T20:00:00Z")};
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
             "## Context\n\nThe **backfill** stalled at 60 %.\n\n- check the `sync_queue` depth\n- ask about the "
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
    // The capture shortcut grabbed on this X server (the desktop's portal is not asked: a run on a real
    // desktop must not prompt its user).
    if (const char* display = std::getenv("DISPLAY")) {
        o.shortcut = [x = std::string(display)](gui::shortcutHooks hooks) {
            gui::shortcutOptions so;
            so.x11Display = x;
            so.portal = false;
            return gui::startCaptureShortcut(so, std::move(hooks));
        };
    }
    gui::Shell shell(**store, std::move(o));
    const QString suffix = QString::fromStdString(locale + "-" + (dark ? "dark" : "light"));
    QTimer::singleShot(0, [&] {
        shell.ready();
        auto& a = shell.state();
        if (a.journal.entries.size() > 2) a.journal.selected = a.journal.entries[2].ID;
        if (!a.sidebar.counts.empty()) {
            a.sidebar.tag = a.sidebar.counts.front().Name;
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
        if (shell.state().todos.list.size() > 1) shell.state().todos.selected = shell.state().todos.list[1].ID;
        shell.mainWindow()->render();
    });
    QTimer::singleShot(2000, [&] {
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(QString::fromStdString(out) + "/todos-" + suffix + ".png");
        auto& a = shell.state();
        for (const auto& t : a.todos.list)
            if (t.ID == a.todos.selected) a.todos.edit(t);
        shell.mainWindow()->render();
    });
    QTimer::singleShot(2500, [&] {
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(QString::fromStdString(out) + "/editor-formatted-" + suffix + ".png");
        if (auto& e = shell.state().todos.editor) e->switchMode(gui::kSource);
        shell.mainWindow()->render();
    });
    QTimer::singleShot(3000, [&] {
        shell.mainWindow()->render();
        shell.mainWindow()->grab().save(QString::fromStdString(out) + "/editor-source-" + suffix + ".png");
        shell.state().todos.editor.reset();
        auto vault = std::make_shared<ShotVault>();
        chatgpt::Config cfg;
        cfg.vault = vault;
        if (auto c = chatgpt::Client::New(out + "/chatgpt", cfg)) {
            shell.state().ai.client = std::shared_ptr<chatgpt::Client>(std::move(*c));
            shell.state().ai.err.clear();
        }
        shell.showMain("settings");  // the first visit loads the (empty) account list
        QTimer::singleShot(600, [&, vault] {
            const QString dir = QString::fromStdString(out);
            shell.mainWindow()->render();
            shell.mainWindow()->grab().save(dir + "/settings-" + suffix + ".png");
            vault->text = twoAccounts();
            // A fresh client reads the new document; its list load finds the welcome due.
            chatgpt::Config next;
            next.vault = vault;
            if (auto c = chatgpt::Client::New(out + "/chatgpt", next))
                shell.state().ai.client = std::shared_ptr<chatgpt::Client>(std::move(*c));
            shell.state().ai.load();
            QTimer::singleShot(600, [&, dir] {
                shell.mainWindow()->render();
                shell.mainWindow()->grab().save(dir + "/welcome-" + suffix + ".png");
                shell.state().ai.welcome = false;
                shell.mainWindow()->render();
                shell.mainWindow()->grab().save(dir + "/settings-accounts-" + suffix + ".png");
                // The Desktop section, scrolled into view: the shortcut's state and the login start.
                auto* scroll = shell.mainWindow()->findChild<QScrollArea*>(QStringLiteral("settings-scroll"));
                auto* desktop = shell.mainWindow()->findChild<QWidget*>(QStringLiteral("desktop-section"));
                if (scroll && desktop) scroll->ensureWidgetVisible(desktop, 0, 0);
                shell.mainWindow()->render();
                shell.mainWindow()->grab().save(dir + "/settings-desktop-" + suffix + ".png");
                desktopShots(shell, dir, suffix);
                recapShots(shell, out, suffix);
            });
        });
    });
    const int rc = QApplication::exec();
    (void)locales::facility().setLocale("");
    return rc;
}
