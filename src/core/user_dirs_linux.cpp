/*
 * Picks the Linux per-user configuration folder from the environment, without checking that it
 * exists.
 */
#include <cstdlib>

#include "core/user_dirs.h"

namespace tavrick::core {

Result<std::string> userConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG specification asks, and HOME decides instead.
    if (xdg && *xdg == '/') return std::string(xdg);
    const char* home = std::getenv("HOME");
    if (!home || !*home) return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
    return std::string(home) + "/.config";
}

}  // namespace tavrick::core
