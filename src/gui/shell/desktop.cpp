#include "gui/shell/desktop.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QKeySequence>
#include <QLocalServer>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "build_config.h"
#include "gui/pages/recaps/recap_export.h"
#include "gui/pages/settings/save_data.h"
#include "gui/shell/capture_panel.h"
#include "gui/shell/edit_menu.h"
#include "gui/widgets/images.h"
#include "gui/widgets/language.h"
#include "gui/shell/single_instance.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/widgets.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// The log line of the platform logger: local "YYYY/MM/DD HH:MM:SS message".
void logLine(const std::string& message) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
    std::fflush(stderr);
}

}  // namespace

Shell::Shell(journal::Store& store, runOptions options) : options_(std::move(options)) {
    if (!options_.dialogs) options_.dialogs = systemDialogs();
    if (!options_.exitLoop) options_.exitLoop = [] { QCoreApplication::exit(0); };
    applyTheme(*qApp, options_.dark);
    if (!options_.dark) {
        themeFollower_ = followSystemTheme(*qApp, [this] {
            invalidateMain();
            if (panel_) panel_->invalidate();
        });
    }
    applyLocaleFont(locales::current());

    app_ = newApp(store, true);
    if (auto client = newClient()) {
        app_->ai.client = std::move(*client);
    } else {
        app_->ai.err = client.error().message();
    }
    app_->hooks.openURL = [](const std::string& url) -> core::Status {
        if (!QDesktopServices::openUrl(QUrl(qs(url)))) return core::Error("cannot open " + url);
        return core::ok();
    };
    app_->hooks.copyText = [](const std::string& text) { QGuiApplication::clipboard()->setText(qs(text)); };
    capture_.store = &store;
    app_->hooks.post = [this](std::function<void()> fn) { post(std::move(fn)); };
    app_->todos.edit = [this](const std::optional<journal::Todo>& t) {
        app_->beginTodo(t);
        invalidateMain();
    };
    // Backup and export of the Settings page, with their dialog over the main window.
    app_->hooks.saveData = dataSaver(*app_, *options_.dialogs, [this] { return static_cast<QWidget*>(main_.data()); });
    // The Recaps page's Markdown export, likewise.
    installRecapExport(*app_, *options_.dialogs, [this]() -> QWidget* { return main_; });
    capture_.saved = [this](const journal::Todo&) {
        app_->refresh();
        invalidateMain();
    };

    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto& facility = locales::facility();
    auto id = facility.addListener([this] {
        QMetaObject::invokeMethod(this, [this] { localeChanged(); }, Qt::AutoConnection);
    });
    unlisten_ = [id] { locales::facility().removeListener(id); };
    if (!options_.reopenKey.empty()) {
        reopen_ = listenForReopen(options_.reopenKey, [this] { reopen(); }, [this] { showCapture(); });
    }
}

void Shell::reopen() { showMain(app_->page); }

Shell::~Shell() {
    if (unlisten_) unlisten_();
    delete main_.data();
    delete panel_.data();
    delete menuBar_.data();
    delete tray_;
    trayMenu_.reset();
}

void Shell::post(std::function<void()> fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        invalidateMain();
        quitIfAsked();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            fn();
            if (main_) main_->invalidatePaced();
            quitIfAsked();
        },
        Qt::BlockingQueuedConnection);
}

void Shell::quitIfAsked() {
    if (!quitWhenIdle_ || app_->ai.busy) return;
    quitWhenIdle_ = false;
    // On the next turn, through the same checks as closing the last window: the draft question, or
    // nothing at all when a window came back meanwhile.
    QTimer::singleShot(0, this, [this] { allWindowsClosed(); });
}

void Shell::invalidateMain() {
    if (main_) main_->invalidate();
}

void Shell::ready() {
    using Start = runOptions::Start;
    const bool tray = options_.tray && QSystemTrayIcon::isSystemTrayAvailable();
    if (tray) createTray();
    buildMenuBar();
    // Before the windows: a panel opened now notes where the keyboard is through the shortcut's
    // connection.
    installDesktop();
    if (!tray && options_.tray && options_.start == Start::Background) {
        // Started at login, the tray host may come up after us: wait for it a while, and only
        // then show the window instead.
        waitForTray();
        return;
    }
    // Without a tray nothing would be left to reach the app by: the window comes too.
    if (options_.start == Start::Window || !tray_) showMain("journal");
    if (options_.start == Start::Capture) showCapture();
    if (!tray) trayMissing();
}

void Shell::waitForTray() {
    auto* poll = new QTimer(this);
    poll->setInterval(250);
    auto deadline = std::make_shared<QDeadlineTimer>(options_.trayWait);
    waitingForTray_ = true;
    connect(poll, &QTimer::timeout, this, [this, poll, deadline] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            poll->deleteLater();
            waitingForTray_ = false;
            createTray();
            return;
        }
        if (!deadline->hasExpired()) return;
        poll->deleteLater();
        waitingForTray_ = false;
        if (!main_) showMain("journal");
        trayMissing();
    });
    poll->start();
}

void Shell::trayMissing() {
    const std::string why = "no system tray available";
    logLine("tray: " + why);
    app_->err = locales::TrayUnavailable() + why;
    invalidateMain();
}

void Shell::createTray() {
    tray_ = new QSystemTrayIcon(trayIcon(), this);
    tray_->setToolTip(QStringLiteral("Tavrick"));
    // The icon opens its menu itself, with popup(): a menu run by exec() inside the icon's click
    // handler would outlive the icon when its Quit hides the icon (which deletes the icon's window
    // with the handler still on the stack). The menu is filled again each time it opens, so it
    // speaks the current language.
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->setObjectName(QStringLiteral("tray-menu"));
    connect(trayMenu_.get(), &QMenu::aboutToShow, this, [this] { fillTrayMenu(*trayMenu_); });
    fillTrayMenu(*trayMenu_);
    tray_->setContextMenu(trayMenu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) showCapture();
    });
    tray_->show();
}

std::unique_ptr<QMenu> Shell::buildTrayMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("tray-menu"));
    fillTrayMenu(*menu);
    return menu;
}

void Shell::fillTrayMenu(QMenu& m) {
    QMenu* menu = &m;
    menu->clear();
    menu->addAction(qs(locales::NewTodoLabel()), this, [this] { showCapture(); });
    menu->addAction(qs(locales::ViewTodos()), this, [this] { showMain("todos"); });
    menu->addAction(qs(locales::OpenJournal()), this, [this] { showMain("journal"); });
    menu->addAction(qs(locales::Settings()), this, [this] { showMain("settings"); });
    menu->addSeparator();
    // On the next turn: the menu that triggered it has returned from its own event by then.
    QAction* quit = menu->addAction(QApplication::translate("QMenuBar", "Quit"), this,
                                    [this] { QTimer::singleShot(0, this, [this] { requestQuit(); }); });
    quit->setMenuRole(QAction::QuitRole);
}

void Shell::buildMenuBar() {
    if (!menuBar_) menuBar_ = new QMenuBar;
    QMenuBar* bar = menuBar_;
    bar->setObjectName(QStringLiteral("menu-bar"));
    // clear() only drops the actions; the menus would stay behind as children of the bar.
    for (QAction* a : bar->actions()) delete a->menu();
    bar->clear();

    QMenu* appMenu = bar->addMenu(QStringLiteral("Tavrick"));
    appMenu->setObjectName(QStringLiteral("menu-app"));
    QAction* about = appMenu->addAction(QApplication::translate("QMenuBar", "About Tavrick"), this, [this] {
        options_.dialogs->about(main_, QStringLiteral("Tavrick"),
                                QStringLiteral("Tavrick ") + QString::fromLatin1(build::kVersion));
    });
    about->setMenuRole(QAction::AboutRole);
    appMenu->addSeparator();
    QAction* quit = appMenu->addAction(QApplication::translate("QMenuBar", "Quit"), this, [this] { requestQuit(); });
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu* todos = bar->addMenu(qs(locales::Todos()));
    todos->setObjectName(QStringLiteral("menu-todos"));
    QAction* newTodo = todos->addAction(qs(locales::NewTodoLabel()), this, [this] {
        showMain("todos");
        if (app_->todos.edit) app_->todos.edit(std::nullopt);
    });
    newTodo->setObjectName(QStringLiteral("action-new-todo"));
    newTodo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* capture = todos->addAction(qs(locales::QuickCapture()), this, [this] { showCapture(); });
    capture->setObjectName(QStringLiteral("action-quick-capture"));
    capture->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    QAction* settings = todos->addAction(qs(locales::Settings()), this, [this] { showMain("settings"); });
    settings->setObjectName(QStringLiteral("action-settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::NoRole);

    QMenu* edit = bar->addMenu(QApplication::translate("QMenuBar", "Edit"));
    edit->setObjectName(QStringLiteral("menu-edit"));
    fillEditMenu(edit);

    QMenu* window = bar->addMenu(QApplication::translate("QMenuBar", "Window"));
    window->setObjectName(QStringLiteral("menu-window"));
    window->addAction(QApplication::translate("QMenuBar", "Minimize"), this, [] {
        if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    window->addAction(QApplication::translate("QMenuBar", "Zoom"), this, [] {
        if (QWidget* w = QApplication::activeWindow()) w->isMaximized() ? w->showNormal() : w->showMaximized();
    });
    window->addSeparator();
    window->addAction(QApplication::translate("QMenuBar", "Bring All to Front"), this, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->isMinimized()) w->raise();
    });
    if (main_ && main_->layout() && main_->layout()->menuBar() != bar) main_->layout()->setMenuBar(bar);
}

void Shell::showMain(const std::string& page) {
    app_->switchPage(page);
    app_->refresh();
    if (!main_) {
        main_ = new MainWindow(*app_, options_.pages);
        main_->onActivated = [this] {
            app_->refresh();
            // The program that held the capture keys may have quit meanwhile.
            retryShortcut();
            // A login start the user removed or hid by hand shows as off.
            if (app_->desktop.readAutostart) app_->desktop.readAutostart();
            invalidateMain();
        };
        main_->onRendered = [this] {
            // Settings came into view (its Desktop section tells about a clash): try the keys again.
            const std::string shown = app_->shownPage();
            if (shown == "settings" && renderedPage_ != shown) QTimer::singleShot(0, this, [this] { retryShortcut(); });
            renderedPage_ = shown;
            if (!firstRendered_) {
                firstRendered_ = true;
                if (options_.firstRender) options_.firstRender();
                QTimer::singleShot(0, this, [] { preloadLanguageFonts(); });
            }
        };
        // The menu bar lives in the main window on this platform and goes with it.
        if (menuBar_) main_->layout()->setMenuBar(menuBar_); else buildMenuBar();
        // Closing the main window forgets it (the state lives on in app).
        connect(main_, &QObject::destroyed, this, [this] {
            QTimer::singleShot(0, this, [this] { allWindowsClosed(); });
        });
    }
    retryShortcut();
    main_->show();
    main_->raise();
    main_->activateWindow();
    main_->invalidate();
}

void Shell::showCapture() {
    if (!panel_) {
        panel_ = new CapturePanel(capture_);
        panel_->quitting = [this] { return quitting_; };
        capture_.hide = [this] { dismissCapture(); };
    }
    if (!panel_->isVisible()) {
        // Wherever it was opened from (the shortcut, the tray, a capture command), Escape or a
        // capture gives the keyboard back to where it was.
        handBack_ = noteFocus();
        // Centred on the screen that has the pointer, where the user is looking.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect placed(QPoint(), panel_->size());
            placed.moveCenter(screen->availableGeometry().center());
            panel_->move(placed.topLeft());
        }
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    panel_->input()->setFocus();
    panel_->invalidate();
}

bool Shell::requestQuit() {
    if (app_->ai.busy) {
        if (app_->ai.cancel) app_->ai.cancel();
        // With no window and no tray left, nothing could ask again: the quit goes on once the
        // action has ended.
        const bool onScreen = tray_ || (main_ && main_->isVisible()) || (panel_ && panel_->isVisible());
        if (!onScreen) quitWhenIdle_ = true;
        return false;
    }
    if (app_->data.busy) {
        showMain("settings");
        return false;
    }
    if (!discardConfirmed_) {
        const bool draft = (app_->todos.editor && app_->todos.editor->dirty) || app_->recap.dirty || capture_.hasDraft();
        if (draft) {
            if (!confirmingQuit_) {
                confirmingQuit_ = true;
                QTimer::singleShot(0, this, [this] { askDraft(); });
            }
            return false;
        }
    }
    quitting_ = true;
    if (panel_) panel_->close();
    if (main_) main_->close();
    if (tray_) tray_->hide();
    options_.exitLoop();
    return true;
}

void Shell::askDraft() {
    const QStringList buttons{qs(locales::KeepEditing()), qs(locales::Discard())};
    options_.dialogs->ask(main_, qs(locales::UnsavedDraft()), qs(locales::QuitDraftDescription()), buttons,
                          [this](int answer) {
                              confirmingQuit_ = false;
                              if (answer != 1) {
                                  if (app_->recap.dirty) {
                                      showMain("recaps");
                                  } else if (app_->todos.editor && app_->todos.editor->dirty) {
                                      showMain("todos");
                                  } else {
                                      showCapture();
                                  }
                                  return;
                              }
                              discardConfirmed_ = true;
                              requestQuit();
                          });
}

void Shell::allWindowsClosed() {
    // While a background start waits for its tray, a window shown and closed meanwhile ends nothing.
    if (tray_ || quitting_ || waitingForTray_) return;
    if (main_ && main_->isVisible()) return;
    if (panel_ && panel_->isVisible()) return;
    requestQuit();
}

void Shell::localeChanged() {
    applyLocaleFont(locales::current());
    buildMenuBar();
    if (panel_) panel_->setWindowTitle(qs(locales::QuickCapture()));
    if (tray_) tray_->setToolTip(QStringLiteral("Tavrick"));
    invalidateMain();
    if (panel_) panel_->invalidate();
}

core::Status Run(journal::Store& store, int& argc, char** argv, runOptions options) {
    std::unique_ptr<QApplication> owned;
    if (!QApplication::instance()) owned = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavrick"));
    // Lets Wayland desktops match the window to the installed desktop entry (its icon in the dock).
    QGuiApplication::setDesktopFileName(QString::fromUtf8(build::kAppID));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(trayPanelImage())));
    int rc = 0;
    {
        Shell shell(store, std::move(options));
        QTimer::singleShot(0, &shell, [&shell] { shell.ready(); });
        rc = QApplication::exec();
    }
    if (rc != 0) return core::Error("event loop ended with status " + std::to_string(rc));
    return core::ok();
}

}  // namespace tavrick::gui
