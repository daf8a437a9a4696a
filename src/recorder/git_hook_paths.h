// What the hook launcher (tavrick-git-hook) and the recorder agree on. Header only: the launcher
// links nothing of the recorder.
#pragma once

#include <cstdlib>
#include <string>

namespace tavrick::recorder {

// The failure log of the hooks, in the state folder.
inline constexpr const char* kHookLogName = "git-hook.log";
// Held (shared) by every hook worker while it runs, so that "wait until the hooks are done" is
// taking it exclusively.
inline constexpr const char* kHookLockName = "git-hook.lock";
// The launcher's file name, beside the recorder in a build and under libexec when installed.
inline constexpr const char* kHookLauncherName = "tavrick-git-hook";

// $XDG_STATE_HOME/tavrick, else $HOME/.local/state/tavrick; empty when neither is defined.
inline std::string hookStateDir() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/tavrick";
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "";
    return std::string(home) + "/.local/state/tavrick";
}

}  // namespace tavrick::recorder
