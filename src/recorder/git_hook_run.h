// What the installed hooks run: `tavrick git hook post-commit|post-rewrite`, through the launcher
// (git_hook_launcher.cpp), which queues the event while git waits and starts this as a detached
// worker that drains the repository's queue; run directly (a hook manager's line of an older install)
// it does both itself.
// Failures go to a log in the user's state folder, never to git.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "recorder/git_hook_paths.h"

namespace tavrick::recorder {

// $XDG_STATE_HOME/tavrick, else $HOME/.local/state/tavrick.
core::Result<std::string> stateDir();

// Always returns 0: a hook must never fail a git command.
int runGitHook(const std::vector<std::string>& args, const std::string& dbOption);

}  // namespace tavrick::recorder
