// The shell's part in the desktop: the capture shortcut toggles the panel, a dismissed panel gives
// the keyboard back, and the Settings page's Desktop section reads and changes the record it fills.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "build_config.h"
#include "gui/shell/autostart.h"
#include "gui/shell/desktop.h"

namespace tavrick::gui {

void Shell::installDesktop() {
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    app_->desktop.command = captureCommand(program, options_.startArgs);
    app_->desktop.readAutostart = [this] { app_->desktop.autostart = autostartEnabled(build::kAppID); };
    app_->desktop.setAutostart = [this, program](bool on) {
        auto done = setAutostart(build::kAppID, on, program, options_.startArgs);
        app_->desktop.autostartError = done ? "" : done.error().message();
        app_->desktop.readAutostart();
        invalidateMain();
    };
    app_->desktop.readAutostart();

    app_->desktop.shortcut = {};
    app_->desktop.shortcut.via = shortcutStatus::Via::None;
    if (!options_.shortcut) return;
    shortcut_ = options_.shortcut({[this] { toggleCapture(); }, [this] { shortcutChanged(); }});
    shortcutChanged();
}

void Shell::shortcutChanged() {
    if (!shortcut_) return;  // told during the start: read once it returns
    app_->desktop.shortcut = shortcut_->status();
    app_->desktop.configureShortcut = nullptr;
    if (app_->desktop.shortcut.configurable) {
        app_->desktop.configureShortcut = [this] {
            if (shortcut_) shortcut_->configure();
        };
    }
    invalidateMain();
}

void Shell::retryShortcut() {
    if (!shortcut_ || shortcut_->status().problem != shortcutStatus::Problem::Clash) return;
    if (retrying_) {
        retryAgain_ = true;  // asked after that try began: once more when it has answered
        return;
    }
    // Bound anew beside the one in place, which stays until the new one has its answer and is
    // replaced only when the new one got the keys: Settings never shows "asking" for nothing.
    auto answered = [this] {
        if (!retrying_ || retrying_->status().via == shortcutStatus::Via::Pending) return;
        // On the next turn: the new one's own hook may be what told us.
        QTimer::singleShot(0, this, [this] {
            if (!retrying_) return;
            auto tried = std::move(retrying_);
            const auto via = tried->status().via;
            if (via == shortcutStatus::Via::App || via == shortcutStatus::Via::Desktop) {
                retryAgain_ = false;
                shortcut_ = std::move(tried);
                shortcutChanged();
                return;
            }
            tried.reset();
            if (std::exchange(retryAgain_, false)) retryShortcut();
        });
    };
    retrying_ = options_.shortcut({[this] { toggleCapture(); },
                                   [this, answered] {
                                       // Once in place, it reports as the first one did.
                                       if (retrying_) answered(); else shortcutChanged();
                                   }});
    answered();
}

void Shell::toggleCapture() {
    if (panel_ && panel_->isVisible()) {
        dismissCapture();
        return;
    }
    showCapture();
}

std::function<void()> Shell::noteFocus() {
    if (shortcut_) {
        if (auto back = shortcut_->noteFocus()) return back;
    }
    // Where the platform names no window, at least our own window that had the keyboard.
    QPointer<QWidget> window = QApplication::activeWindow();
    if (!window || window == panel_) return {};
    QPointer<QWidget> focused = window->focusWidget();
    return [window, focused] {
        if (!window || !window->isVisible()) return;
        window->activateWindow();
        if (focused) focused->setFocus();
    };
}

void Shell::dismissCapture() {
    if (panel_) panel_->hide();
    if (auto back = std::exchange(handBack_, nullptr)) back();
}

}  // namespace tavrick::gui
