/*
 * Describes a repository with two calls of git: rev-parse prints the work tree, the shared git
 * folder and the hooks folder, then git config, run in the top folder just found, gives the hooks
 * setting and the user's addresses. openRepo resolves the three printed paths and keeps the
 * addresses in lower case, which isAuthor relies on when it compares.
 */
#include "recorder/git_repo.h"

#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "core/files.h"
#include "core/text.h"
#include "recorder/git_run.h"

namespace tavrick::recorder {
namespace {

using core::Error;
using core::Result;

// realpath fails for a path that does not exist, such as a hooks folder not yet made; the path is
// then only tidied as text.
std::string realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    return resolved ? std::string(resolved.get()) : core::cleanPath(path);
}

std::string lowerASCII(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

Result<GitRepo> openRepo(const std::string& dir) {
    auto abs = core::absolutePath(dir);
    if (!abs) return abs.error();
    auto out = runGitRaw(*abs, {"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-common-dir",
                                "--git-path", "hooks"});
    if (!out) return out.error();
    auto ls = lines(out->out);
    if (out->status != 0 || ls.size() != 3) {
        std::string why = std::string(core::trimSpace(out->err.substr(0, out->err.find('\n'))));
        return Error("not in a git work tree: " + *abs + (why.empty() ? "" : " (" + why + ")"));
    }
    GitRepo repo;
    repo.top = realPath(ls[0]);
    repo.commonDir = realPath(ls[1]);
    repo.hooksDir = realPath(ls[2]);
    // A linked worktree's commits belong to the same project as the main work tree's.
    auto slash = repo.commonDir.find_last_of('/');
    // With commonDir "/home/u/app/.git" the project is "/home/u/app". For "/.git" the slash is at
    // 0, and the max keeps one character, so the project is "/" and not an empty string. A common
    // folder of another name has no work tree beside it, so top is used.
    bool mainHasWorkTree = slash != std::string::npos && repo.commonDir.substr(slash + 1) == ".git";
    repo.project = mainHasWorkTree ? repo.commonDir.substr(0, std::max<std::size_t>(slash, 1)) : repo.top;
    // git gives the keys in lower case; status 1 means none is set.
    auto config = runGitRaw(repo.top, {"config", "--get-regexp", "^(core\\.hookspath|user\\.email|tavrick\\.email)$"});
    if (!config) return config.error();
    if (config->status != 0 && config->status != 1) {
        return Error("git config: " + std::string(core::trimSpace(config->err.substr(0, config->err.find('\n')))));
    }
    std::string user;
    for (const auto& line : lines(config->out)) {
        auto space = line.find(' ');
        // A key set without a value is printed with no space after it and is passed over.
        if (space == std::string::npos) continue;
        std::string key = lowerASCII(line.substr(0, space));
        std::string value(core::trimSpace(line.substr(space + 1)));
        if (key == "core.hookspath") {
            repo.hooksPath = value;
        } else if (value.empty()) {
            continue;
        } else if (key == "user.email") {
            user = lowerASCII(value);  // the last one wins, as for git itself
        } else {
            repo.emails.push_back(lowerASCII(value));
        }
    }
    if (!user.empty()) repo.emails.insert(repo.emails.begin(), user);
    return repo;
}

// Only email is lowered here; emails must already be in lower case, as openRepo leaves them.
bool isAuthor(const std::vector<std::string>& emails, const std::string& email) {
    return std::find(emails.begin(), emails.end(), lowerASCII(email)) != emails.end();
}

}  // namespace tavrick::recorder
