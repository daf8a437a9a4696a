// Starting Tavrick at login, in the tray. On Linux an XDG autostart entry: a copy of the installed
// desktop entry (or, when none is installed, one naming this program) whose command adds
// --background. Its state is read from the file each time, so a user who removed it by hand, or hid it
// through the desktop's own settings, sees it off.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace tavrick::gui {

// Where the entry lives: $XDG_CONFIG_HOME/autostart/<app id>.desktop (Linux).
std::string autostartFile(const std::string& appId);

bool autostartEnabled(const std::string& appId);

// Writes the entry (replacing the file in one step) or removes it. program is the command to name
// when no desktop entry is installed; args are added after --background (a -db choice, say).
core::Status setAutostart(const std::string& appId, bool on, const std::string& program,
                          const std::vector<std::string>& args = {});

// The autostart entry made from an installed entry's text, or from nothing ("") with program.
std::string autostartEntry(const std::string& installed, const std::string& program,
                           const std::vector<std::string>& args = {});

}  // namespace tavrick::gui
