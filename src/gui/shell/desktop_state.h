// What the Settings page shows and changes of Tavrick's place on the desktop: how the capture
// shortcut is bound, the command to bind by hand, and the start at login. The shell fills it and
// installs the hooks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/shell/capture_shortcut.h"

namespace tavrick::gui {

struct desktopState {
    shortcutStatus shortcut;
    std::string command;            // opens the panel from any desktop: `tavrick-gui --capture`
    bool autostart = false;         // as the autostart file says, read by readAutostart
    std::string autostartError;     // the last failed switch, empty for none
    std::function<void()> configureShortcut;  // the desktop's shortcut settings (shortcut.configurable)
    std::function<void(bool on)> setAutostart;
    std::function<void()> readAutostart;
};

// The command line that opens the panel: the program by its bare name when that is what PATH finds,
// then --capture, then args (a -db choice), each quoted for a shell where it needs it.
std::string captureCommand(const std::string& program, const std::vector<std::string>& args);

}  // namespace tavrick::gui
