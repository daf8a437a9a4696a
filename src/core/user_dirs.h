// The per-user folders of the platform.
#pragma once

#include <string>

#include "core/error.h"

namespace tavrick::core {

// Linux: $XDG_CONFIG_HOME, else $HOME/.config. macOS: $HOME/Library/Application Support.
// Fails when the home folder is not known (HOME empty).
Result<std::string> userConfigDir();

}  // namespace tavrick::core
