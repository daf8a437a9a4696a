// The running application: the two windows, the tray icon and its menu, the menu bar, the hooks of
// the pages and the quit rules.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "core/error.h"
#include "gui/app.h"
#include "gui/shell/capture_panel.h"
#include "gui/dialogs.h"
#include "gui/shell/main_window.h"
#include "gui/shell/quick_capture.h"

class QMenu;
class QLocalServer;
#include <QMenuBar>
class QMenuBar;
class QSystemTrayIcon;

namespace tavrick::journal {
class Store;
}

namespace tavrick::gui {

class CapturePanel;

struct runOptions {
    std::unique_ptr<Dialogs> dialogs;           // default: the system's message boxes
    std::optional<bool> dark;                   // default: follow the system appearance
    std::function<void()> firstRender;          // told once, after the main window's first render
    std::function<void()> exitLoop;             // default: end the event loop
    std::map<std::string, PageFactory> pages;   // pages beyond the built-in ones
    bool tray = true;                           // false: behave as if no tray can be created
    std::string reopenKey;                      // the database path later starts come forward for
};

// Creates the ChatGPT client with the default configuration folder.
core::Result<std::shared_ptr<chatgpt::Client>> newClient();

class Shell : public QObject {
public:
    Shell(journal::Store& store, runOptions options);
    ~Shell() override;

    // The when-ready step: tray, menu bar, the main window on the Journal page.
    void ready();
    void showMain(const std::string& page);
    void showCapture();
    // A quit request through the checks; true when the quit goes on.
    bool requestQuit();
    void localeChanged();
    // Another start of the program on the same database: bring the main window forward.
    void reopen();

    app& state() { return *app_; }
    quickCapture& capture() { return capture_; }
    MainWindow* mainWindow() const { return main_; }
    CapturePanel* capturePanel() const { return panel_; }
    QSystemTrayIcon* tray() const { return tray_; }
    QMenuBar* menuBar() const { return menuBar_; }
    bool quitting() const { return quitting_; }
    bool confirmingQuit() const { return confirmingQuit_; }
    bool discardConfirmed() const { return discardConfirmed_; }
    // The tray menu as a right click builds it.
    std::unique_ptr<QMenu> buildTrayMenu();

private:
    void post(std::function<void()> fn);
    void invalidateMain();
    void buildMenuBar();
    void createTray();
    void askDraft();
    void allWindowsClosed();
    // Runs the quit that a running ChatGPT action held up, once it has ended.
    void quitIfAsked();

    std::unique_ptr<app> app_;
    quickCapture capture_;
    runOptions options_;
    QPointer<MainWindow> main_;
    QPointer<CapturePanel> panel_;
    QSystemTrayIcon* tray_ = nullptr;
    QPointer<QMenuBar> menuBar_;
    bool quitting_ = false;
    bool confirmingQuit_ = false;
    bool discardConfirmed_ = false;
    bool quitWhenIdle_ = false;  // a quit was refused for a running action with nothing left on screen
    bool firstRendered_ = false;
    std::function<void()> unlisten_;
    std::unique_ptr<QLocalServer> reopen_;
    std::unique_ptr<QObject> themeFollower_;
};

// Runs the application on the store until a quit passes the checks. Creates the QApplication when
// there is none.
core::Status Run(journal::Store& store, int& argc, char** argv, runOptions options = {});

}  // namespace tavrick::gui
