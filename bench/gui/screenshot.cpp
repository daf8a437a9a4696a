// tavrick-screenshot OUTDIR LOCALE light|dark [DB]: starts the shell on a fixture database (a few
// hundred generated entries unless DB is given), selects an entry and writes main-<locale>-<look>.png
// and capture-<locale>-<look>.png, then the Settings page signed out (settings-...), with two accounts
// of one email (settings-accounts-...) and under the ChatGPT welcome (welcome-...), the accounts
// coming from a vault in memory. scripts/screenshot runs it under Xvfb with a tray host.
#include <cstdio>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include "bench/gui/journal_data.h"
#include "chatgpt/client.h"
#include "gui/shell/capture_panel.h"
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
        shell.capturePanel()->hide();
        auto vault = std::make_shared<ShotVault>();
        chatgpt::Config cfg;
        cfg.vault = vault;
        if (auto c = chatgpt::Client::New(out + "/chatgpt", cfg)) {
            shell.state().ai = std::shared_ptr<chatgpt::Client>(std::move(*c));
            shell.state().aiErr.clear();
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
                shell.state().ai = std::shared_ptr<chatgpt::Client>(std::move(*c));
            shell.state().loadProfiles();
            QTimer::singleShot(600, [&, dir] {
                shell.mainWindow()->render();
                shell.mainWindow()->grab().save(dir + "/welcome-" + suffix + ".png");
                shell.state().aiWelcome = false;
                shell.mainWindow()->render();
                shell.mainWindow()->grab().save(dir + "/settings-accounts-" + suffix + ".png");
                QCoreApplication::exit(0);
            });
        });
    });
    const int rc = QApplication::exec();
    (void)locales::facility().setLocale("");
    return rc;
}
