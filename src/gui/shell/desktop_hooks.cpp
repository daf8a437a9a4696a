// The shell's part in the desktop: the capture shortcut toggles the panel, a dismissed panel gives
// the keyboard back, and the Settings page's Desktop section reads and changes the record it fills.
#include <QCoreApplication>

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

    auto changed = [this] {
        if (!shortcut_) return;  // told during the start: read once it returns
        app_->desktop.shortcut = shortcut_->status();
        app_->desktop.configureShortcut = nullptr;
        if (app_->desktop.shortcut.configurable) {
            app_->desktop.configureShortcut = [this] {
                if (shortcut_) shortcut_->configure();
            };
        }
        invalidateMain();
    };
    app_->desktop.shortcut = {};
    app_->desktop.shortcut.via = shortcutStatus::Via::None;
    if (!options_.shortcut) return;
    shortcut_ = options_.shortcut({[this] { toggleCapture(); }, changed});
    changed();
}

void Shell::toggleCapture() {
    if (panel_ && panel_->isVisible()) {
        dismissCapture();
        return;
    }
    std::function<void()> back = shortcut_ ? shortcut_->noteFocus() : nullptr;
    showCapture();
    handBack_ = std::move(back);
}

void Shell::dismissCapture() {
    if (panel_) panel_->hide();
    if (auto back = std::exchange(handBack_, nullptr)) back();
}

}  // namespace tavrick::gui
