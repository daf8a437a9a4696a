// Linux: the desktop portal's GlobalShortcuts when the session bus has it; else, in an X11 session,
// a key grab of our own; else nothing, and the user binds `tavrick-gui --capture` by hand.
#include <QDBusConnection>
#include <QKeySequence>
#include <QPointer>

#include "gui/shell/capture_shortcut.h"
#include "gui/shell/key_grab_linux.h"
#include "gui/shell/shortcut_portal_linux.h"

namespace tavrick::gui {

namespace {

constexpr uint32_t kSpace = 0x20;

// The display of an X11 session. Under XWayland grabs fire only while an X11 window has focus, so a
// Wayland session has none.
std::string sessionDisplay() {
    // The empty answer ends up in display_, where it turns off both the key grab and the focus
    // hand-back.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) return {};
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")) return {};
    return qEnvironmentVariable("DISPLAY").toStdString();
}

// The spelling shown in status_.keys. The portal's trigger and the grab name the combination
// separately, so a change of keys has to be made in all three places.
std::string ctrlShiftSpace() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space).toString(QKeySequence::NativeText).toStdString();
}

// Asks the portal first and grabs the keys itself only when the portal is switched off, absent or
// failing. Each outcome is written to status_ in full before tell() runs, so a changed hook can
// read status() at once.
class LinuxShortcut : public CaptureShortcut {
public:
    // An x11Display that is set but empty stays empty and rules out X11; only an unset one
    // consults the session. Without the portal, fallBack() runs right here, so the changed hook
    // can fire before the caller holds the object.
    LinuxShortcut(const shortcutOptions& o, shortcutHooks hooks)
        : hooks_(std::move(hooks)), display_(o.x11Display ? *o.x11Display : sessionDisplay()) {
        if (!o.portal) {
            fallBack();
            return;
        }
        portal_ = std::make_unique<ShortcutPortal>(
            QDBusConnection::sessionBus(), QString::fromStdString(o.appId),
            ShortcutPortal::shortcut{QString::fromLatin1(kCaptureShortcutId), QString::fromLatin1(kCaptureShortcutName),
                                     QString::fromLatin1(kCaptureTrigger)});
        portal_->activated = [this] {
            if (hooks_.activated) hooks_.activated();
        };
        portal_->changed = [this] { portalChanged(); };
        // Started only once both callbacks are set, so an answer that comes during start() is not
        // lost.
        portal_->start();
    }

    const shortcutStatus& status() const override { return status_; }

    void configure() override {
        if (portal_) portal_->configure();
    }

    std::function<void()> noteFocus() override {
        if (!grab_ && !display_.empty()) {
            // The portal bound the keys in an X11 session: a connection of our own just for the focus.
            if (auto g = KeyGrab::open(display_)) focusOnly_ = std::move(*g);
        }
        KeyGrab* g = grab_ ? grab_.get() : focusOnly_.get();
        if (!g) return {};
        const uint32_t window = g->focusedWindow();
        // The grab may be gone by the time focus is handed back, for instance reset when the
        // portal binds; the QPointer is then null and the call does nothing.
        QPointer<KeyGrab> keep(g);
        return [keep, window] {
            if (keep) keep->focus(window);
        };
    }

private:
    void portalChanged() {
        using S = ShortcutPortal::State;
        switch (portal_->state()) {
            case S::Pending:
                return;
            case S::Bound:
                // The portal delivers the presses from now on; a grab left in place could report
                // the same keys a second time.
                grab_.reset();
                status_ = {shortcutStatus::Via::Desktop, portal_->trigger().toStdString(), shortcutStatus::Problem::None,
                           "", portal_->canConfigure()};
                break;
            case S::Refused:
                // The user said no: grabbing the keys anyway would overrule them.
                status_ = {shortcutStatus::Via::None, "", shortcutStatus::Problem::Refused, "", false};
                break;
            case S::Absent:
                fallBack();
                return;
            case S::Failed:
                fallBack(portal_->error().toStdString());
                return;
        }
        tell();
    }

    // Settles on the final status in layers: first "not available", with the portal's error if
    // there is one, then whatever the grab adds. With a portal error and no display, DesktopError
    // stands; if the grab then succeeds, the whole status is replaced by App; if the keys are
    // taken, Clash replaces the error and its detail.
    void fallBack(const std::string& portalError = {}) {
        status_ = {};
        status_.via = shortcutStatus::Via::None;
        if (!portalError.empty()) {
            status_.problem = shortcutStatus::Problem::DesktopError;
            status_.detail = portalError;
        }
        if (!display_.empty()) {
            auto g = KeyGrab::open(display_);
            if (!g) {
                // A portal error already noted is kept in preference to the failure to open the
                // display.
                if (portalError.empty()) {
                    status_.problem = shortcutStatus::Problem::GrabFailed;
                    status_.detail = g.error().message();
                }
            } else {
                grab_ = std::move(*g);
                switch (grab_->grabCtrlShift(kSpace)) {
                    case KeyGrab::Outcome::Grabbed:
                        status_ = {shortcutStatus::Via::App, ctrlShiftSpace(), shortcutStatus::Problem::None, "", false};
                        grab_->pressed = [this] {
                            if (hooks_.activated) hooks_.activated();
                        };
                        break;
                    case KeyGrab::Outcome::Clash:
                        status_.problem = shortcutStatus::Problem::Clash;
                        status_.keys = ctrlShiftSpace();
                        status_.detail.clear();
                        break;
                    case KeyGrab::Outcome::Failed:
                        status_.problem = shortcutStatus::Problem::GrabFailed;
                        status_.detail = grab_->error();
                        break;
                }
                if (status_.via != shortcutStatus::Via::App) {
                    // Kept for the focus hand-back only.
                    focusOnly_ = std::move(grab_);
                }
            }
        }
        tell();
    }

    void tell() {
        if (hooks_.changed) hooks_.changed();
    }

    shortcutHooks hooks_;
    std::string display_;
    shortcutStatus status_;
    std::unique_ptr<ShortcutPortal> portal_;
    // Set while the app holds the keys itself; noteFocus() prefers this connection.
    std::unique_ptr<KeyGrab> grab_;
    // A connection without the keys, used to read and restore focus. noteFocus() replaces it
    // whenever it opens a new one, and functions it returned earlier for the old connection then
    // do nothing.
    std::unique_ptr<KeyGrab> focusOnly_;
};

}  // namespace

std::unique_ptr<CaptureShortcut> startCaptureShortcut(const shortcutOptions& options, shortcutHooks hooks) {
    return std::make_unique<LinuxShortcut>(options, std::move(hooks));
}

}  // namespace tavrick::gui
