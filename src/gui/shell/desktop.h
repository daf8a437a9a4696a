// The running application: the two windows, the tray icon and its menu, the menu bar, the hooks of
// the pages and the quit rules.
#pragma once

#include <chrono>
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
#include "gui/shell/capture_shortcut.h"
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
    // What the start shows: the main window; only the tray (--background; the window when there is
    // no tray); the capture panel (--capture; over the main window when there is no tray).
    enum class Start { Window, Background, Capture };
    Start start = Start::Window;
    // Binds the capture shortcut (the entry point: startCaptureShortcut); none when unset.
    std::function<std::unique_ptr<CaptureShortcut>(shortcutHooks)> shortcut;
    // How long a --background start waits for a tray host before it shows the window instead.
    std::chrono::milliseconds trayWait{30000};
    // Arguments a start by command (the capture command, the login start) repeats: a -db choice.
    std::vector<std::string> startArgs;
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
    // The capture shortcut: shows the panel, noting where the keyboard was, or hides it.
    void toggleCapture();
    // Hides the panel, giving the keyboard back where the panel found it.
    void dismissCapture();
    // A quit request through the checks; true when the quit goes on.
    bool requestQuit();
    void localeChanged();
    // Another start of the program on the same database: bring the main window forward.
    void reopen();

    app& state() { return *app_; }
    quickCapture& capture() { return capture_; }
    desktopState& desktop() { return app_->desktop; }
    CaptureShortcut* shortcut() const { return shortcut_.get(); }
    MainWindow* mainWindow() const { return main_; }
    CapturePanel* capturePanel() const { return panel_; }
    QSystemTrayIcon* tray() const { return tray_; }
    QMenuBar* menuBar() const { return menuBar_; }
    bool quitting() const { return quitting_; }
    bool confirmingQuit() const { return confirmingQuit_; }
    bool discardConfirmed() const { return discardConfirmed_; }
    // The tray menu as a right click shows it.
    std::unique_ptr<QMenu> buildTrayMenu();
    QMenu* trayMenu() const { return trayMenu_.get(); }

private:
    void post(std::function<void()> fn);
    void invalidateMain();
    void buildMenuBar();
    void createTray();
    void fillTrayMenu(QMenu& menu);
    // A background start without a tray: the icon when a tray host appears, the window if none does.
    void waitForTray();
    // The log line and the error line of a run without the tray.
    void trayMissing();
    void askDraft();
    void allWindowsClosed();
    // Runs the quit that a running ChatGPT action held up, once it has ended.
    void quitIfAsked();
    // The capture shortcut, the capture command and the login start (desktop_hooks.cpp).
    void installDesktop();
    void shortcutChanged();
    // Where another program held the capture keys: tries again (it may have quit since).
    void retryShortcut();
    // Notes where the keyboard is and returns what gives it back (empty when nothing can).
    std::function<void()> noteFocus();

    std::unique_ptr<app> app_;
    quickCapture capture_;
    runOptions options_;
    QPointer<MainWindow> main_;
    QPointer<CapturePanel> panel_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> trayMenu_;  // the tray icon's context menu (the icon does not own it)
    QPointer<QMenuBar> menuBar_;
    bool quitting_ = false;
    bool confirmingQuit_ = false;
    bool discardConfirmed_ = false;
    bool quitWhenIdle_ = false;  // a quit was refused for a running action with nothing left on screen
    bool firstRendered_ = false;
    bool waitingForTray_ = false;
    std::function<void()> unlisten_;
    std::unique_ptr<QLocalServer> reopen_;
    std::unique_ptr<QObject> themeFollower_;
    std::unique_ptr<CaptureShortcut> shortcut_;
    std::unique_ptr<CaptureShortcut> retrying_;  // bound anew after a clash, until it answers
    bool retryAgain_ = false;
    std::string renderedPage_;                   // the page of the main window's last render
    std::function<void()> handBack_;  // gives the keyboard back to where the panel found it
};

// Runs the application on the store until a quit passes the checks. Creates the QApplication when
// there is none.
core::Status Run(journal::Store& store, int& argc, char** argv, runOptions options = {});

}  // namespace tavrick::gui
