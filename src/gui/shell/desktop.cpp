#include "gui/shell/desktop.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QKeySequence>
#include <QLocalServer>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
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
    if (!options_.reopenKey.empty()) reopen_ = listenForReopen(options_.reopenKey, [this] { reopen(); });
}

void Shell::reopen() { showMain(app_->page); }

Shell::~Shell() {
    if (unlisten_) unlisten_();
    delete main_.data();
    delete panel_.data();
    delete menuBar_.data();
    delete tray_;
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
    std::string trayErr;
    if (options_.tray && QSystemTrayIcon::isSystemTrayAvailable()) {
        createTray();
    } else {
        trayErr = "no system tray available";
    }
    buildMenuBar();
    showMain("journal");
    if (!trayErr.empty()) {
        logLine("tray: " + trayErr);
        app_->err = locales::TrayUnavailable() + trayErr;
        invalidateMain();
    }
}

void Shell::createTray() {
    tray_ = new QSystemTrayIcon(trayIcon(), this);
    tray_->setToolTip(QStringLiteral("Tavrick"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) {
            showCapture();
        } else if (r == QSystemTrayIcon::Context) {
            auto menu = buildTrayMenu();
            menu->exec(QCursor::pos());
        }
    });
    tray_->show();
}

std::unique_ptr<QMenu> Shell::buildTrayMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("tray-menu"));
    menu->addAction(qs(locales::NewTodoLabel()), this, [this] { showCapture(); });
    menu->addAction(qs(locales::ViewTodos()), this, [this] { showMain("todos"); });
    menu->addAction(qs(locales::OpenJournal()), this, [this] { showMain("journal"); });
    menu->addAction(qs(locales::Settings()), this, [this] { showMain("settings"); });
    menu->addSeparator();
    QAction* quit = menu->addAction(QApplication::translate("QMenuBar", "Quit"), this, [this] { requestQuit(); });
    quit->setMenuRole(QAction::QuitRole);
    return menu;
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
            invalidateMain();
        };
        main_->onRendered = [this] {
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
    main_->show();
    main_->raise();
    main_->activateWindow();
    main_->invalidate();
}

void Shell::showCapture() {
    if (!panel_) {
        panel_ = new CapturePanel(capture_);
        panel_->quitting = [this] { return quitting_; };
        capture_.hide = [this] {
            if (panel_) panel_->hide();
        };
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
    if (tray_ || quitting_) return;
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
