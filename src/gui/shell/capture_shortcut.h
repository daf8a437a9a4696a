// The capture shortcut: one key combination, reachable from any application, that toggles the
// quick-capture panel. How it is bound depends on the platform (the desktop portal or an X11 key grab on
// Linux, a hot key on macOS); this is the interface the shell sees, with one implementation per
// platform picked by CMake. Binding never blocks start-up: the answer may take a question to the user.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrick::gui {

struct shortcutStatus {
    enum class Via {
        Pending,  // still asking (the desktop may be showing the user a dialog)
        Desktop,  // bound through the desktop (the portal): the desktop decides the keys
        App,      // bound by the app itself (an X11 key grab)
        None,     // not available: the user binds the capture command by hand
    };
    enum class Problem {
        None,
        Refused,       // the user declined in the desktop's dialog
        DesktopError,  // the portal answered with an error (detail holds it)
        Clash,         // another program holds the keys (keys says which)
        GrabFailed,    // the key grab failed otherwise (detail holds why)
    };
    Via via = Via::Pending;
    std::string keys;              // the keys as the desktop reports them, or as grabbed
    Problem problem = Problem::None;
    std::string detail;            // the error text behind DesktopError and GrabFailed
    bool configurable = false;     // the desktop offers its shortcut settings (configure())
};

// The shortcut's description and the keys asked for.
inline constexpr const char* kCaptureShortcutId = "quick-capture";
inline constexpr const char* kCaptureShortcutName = "Quick capture";
inline constexpr const char* kCaptureTrigger = "CTRL+SHIFT+space";  // the portal's trigger notation

class CaptureShortcut {
public:
    virtual ~CaptureShortcut() = default;
    virtual const shortcutStatus& status() const = 0;
    // Opens the desktop's own settings for the shortcut; only when status().configurable.
    virtual void configure() {}
    // Notes the window that has the keyboard now and returns what gives it back; empty when the
    // platform does not allow it (the compositor restores focus itself on Wayland).
    virtual std::function<void()> noteFocus() { return {}; }
};

struct shortcutHooks {
    std::function<void()> activated;  // the shortcut was pressed (on the UI thread)
    std::function<void()> changed;    // status() changed
};

struct shortcutOptions {
    std::string appId;  // the installed desktop entry's name without ".desktop"
    // The X11 display to grab on: unset decides from the session (an X11 session's DISPLAY; none in
    // a Wayland session, where X11 grabs fire only while an X11 window has focus), empty for none.
    std::optional<std::string> x11Display;
    bool portal = true;  // ask the desktop portal on the session bus first
};

// Starts binding; the hooks are told as answers arrive, the first time possibly before this returns.
// Never null.
std::unique_ptr<CaptureShortcut> startCaptureShortcut(const shortcutOptions& options, shortcutHooks hooks);

}  // namespace tavrick::gui
