// The hook blocks of git capture: added to the hooks git runs, once, and taken back exactly.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "recorder/git_repo.h"

namespace tavrick::recorder {

inline constexpr const char* kHookNames[] = {"post-commit", "post-rewrite"};

// The shell command a hook runs to hand its event to the recorder: the launcher's absolute path
// (none: tavrick does the launcher's part itself), tavrick's and, when given, the database, each
// quoted for sh.
std::string hookCommand(const std::string& launcherPath, const std::string& tavrickPath, const std::string& dbPath);

// The one line for a hook manager's post-commit and post-rewrite hooks.
std::string hookManagerLine(const std::string& command);

// True when the hooks folder lies in the work tree (a hook manager's versioned folder), where
// capture must not write.
bool hooksVersioned(const GitRepo& repo);

struct HookFileState {
    std::string name;
    std::string path;
    bool exists = false;
    bool installed = false;  // holds our block
};

std::vector<HookFileState> hookStates(const GitRepo& repo);

// Adds (or brings up to date) the block in each hook; false in changed when nothing needed writing.
// A hook that git would not run as it is (not executable, a symbolic link, another interpreter than
// a shell) is refused before anything is written.
core::Status installHooks(const GitRepo& repo, const std::string& command, std::vector<std::string>& changed);

// Removes the blocks, and the files that install created and nothing else was added to since.
core::Status uninstallHooks(const GitRepo& repo, std::vector<std::string>& changed);

}  // namespace tavrick::recorder
