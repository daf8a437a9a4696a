// macOS: a Carbon hot key (RegisterEventHotKey), the one system-wide key API that needs no
// accessibility permission. Command-Shift-Space is what Qt's Ctrl+Shift+Space means on a Mac. The
// system has no shortcut settings to open for it, and re-activating the app gives focus back on its own.
#import <AppKit/AppKit.h>
#include <Carbon/Carbon.h>

#include <QKeySequence>

#include "gui/shell/capture_shortcut.h"

namespace tavrick::gui {

namespace {

constexpr OSType kSignature = 'tvrk';

class MacShortcut : public CaptureShortcut {
public:
    MacShortcut(shortcutHooks hooks) : hooks_(std::move(hooks)) {
        const EventTypeSpec pressed{kEventClassKeyboard, kEventHotKeyPressed};
        InstallApplicationEventHandler(&MacShortcut::onHotKey, 1, &pressed, this, &handler_);
        const EventHotKeyID id{kSignature, 1};
        const OSStatus err =
            RegisterEventHotKey(kVK_Space, cmdKey | shiftKey, id, GetApplicationEventTarget(), 0, &hotKey_);
        const std::string keys =
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space).toString(QKeySequence::NativeText).toStdString();
        if (err == noErr) {
            status_ = {shortcutStatus::Via::App, keys, shortcutStatus::Problem::None, "", false};
        } else if (err == eventHotKeyExistsErr) {
            status_ = {shortcutStatus::Via::None, keys, shortcutStatus::Problem::Clash, "", false};
        } else {
            status_ = {shortcutStatus::Via::None, "", shortcutStatus::Problem::GrabFailed,
                       "RegisterEventHotKey failed with " + std::to_string(err), false};
        }
        if (hooks_.changed) hooks_.changed();
    }

    ~MacShortcut() override {
        if (hotKey_) UnregisterEventHotKey(hotKey_);
        if (handler_) RemoveEventHandler(handler_);
    }

    const shortcutStatus& status() const override { return status_; }

    // The app that was frontmost; hiding the panel does not always hand the keyboard back to it.
    std::function<void()> noteFocus() override {
        NSRunningApplication* front = [[NSWorkspace sharedWorkspace] frontmostApplication];
        if (!front || [front isEqual:[NSRunningApplication currentApplication]]) return {};
        const pid_t pid = front.processIdentifier;
        return [pid] {
            NSRunningApplication* app = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
            [app activateWithOptions:0];
        };
    }

private:
    static OSStatus onHotKey(EventHandlerCallRef, EventRef event, void* self) {
        EventHotKeyID id{};
        GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id);
        auto* me = static_cast<MacShortcut*>(self);
        if (id.signature == kSignature && me->hooks_.activated) me->hooks_.activated();
        return noErr;
    }

    shortcutHooks hooks_;
    shortcutStatus status_;
    EventHotKeyRef hotKey_ = nullptr;
    EventHandlerRef handler_ = nullptr;
};

}  // namespace

std::unique_ptr<CaptureShortcut> startCaptureShortcut(const shortcutOptions&, shortcutHooks hooks) {
    return std::make_unique<MacShortcut>(std::move(hooks));
}

}  // namespace tavrick::gui
