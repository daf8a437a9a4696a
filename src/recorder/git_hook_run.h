// What the installed hooks run: `tavrick git hook post-commit|post-rewrite`. It reads what must be
// read while git waits (the new commit, the rewrite pairs), then records in a detached process and
// returns at once; failures go to a log in the user's state folder, never to git.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace tavrick::recorder {

// $XDG_STATE_HOME/tavrick, else $HOME/.local/state/tavrick.
core::Result<std::string> stateDir();

// The failure log of the hooks, in the state folder.
inline constexpr const char* kHookLogName = "git-hook.log";
// Held (shared) by every hook worker while it runs, so that "wait until the hooks are done" is
// taking it exclusively.
inline constexpr const char* kHookLockName = "git-hook.lock";

// Always returns 0: a hook must never fail a git command.
int runGitHook(const std::vector<std::string>& args, const std::string& dbOption);

}  // namespace tavrick::recorder
