// A git repository as git capture sees it: where its work tree and hooks are, and whose commits count.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace tavrick::recorder {

struct GitRepo {
    std::string top;        // top folder of the work tree around the folder asked about
    std::string project;    // the project of its entries: the main work tree's top, shared by worktrees
    std::string commonDir;  // the git folder every worktree shares
    std::string hooksDir;   // the hooks folder git really uses (core.hooksPath honoured)
    std::string hooksPath;  // core.hooksPath as configured, "" when unset
    std::vector<std::string> emails;  // see authorEmails
};

// The repository around dir (absolute paths, symbolic links resolved); an error outside a work tree.
core::Result<GitRepo> openRepo(const std::string& dir);

// The addresses whose commits are the user's: user.email and every tavrick.email, lower-cased
// (read by openRepo with core.hooksPath, in one call of git config).
inline const std::vector<std::string>& authorEmails(const GitRepo& repo) { return repo.emails; }

// True when email is one of emails (letters of either case match).
bool isAuthor(const std::vector<std::string>& emails, const std::string& email);

// The git config key of the further addresses.
inline constexpr const char* kEmailKey = "tavrick.email";

}  // namespace tavrick::recorder
