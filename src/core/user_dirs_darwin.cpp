/*
 * Derives the macOS per-user configuration path from HOME, without checking that the folder
 * exists.
 */
#include <cstdlib>

#include "core/user_dirs.h"

namespace tavrick::core {

Result<std::string> userConfigDir() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return Error("$HOME is not defined");
    return std::string(home) + "/Library/Application Support";
}

}  // namespace tavrick::core
