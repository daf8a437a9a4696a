// Runs the git program and collects what it prints; git capture reads only git's plain output formats.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tavrick::recorder {

struct GitOutput {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// git -C dir args..., with input written to its standard input (then closed). Fails only when git
// cannot be started or its pipes fail; the caller judges the exit status.
core::Result<GitOutput> runGitRaw(const std::string& dir, const std::vector<std::string>& args,
                                  const std::string& input = "");

// As runGitRaw, with git's output handed to onOut piece by piece as it comes (GitOutput::out stays
// empty). An error from onOut stops git and is returned.
core::Result<GitOutput> runGitStream(const std::string& dir, const std::vector<std::string>& args,
                                     const std::function<core::Status(std::string_view)>& onOut,
                                     const std::string& input = "");
// git first's output piped into git second (as `git diff-tree -p | git patch-id`), both run in dir,
// so that neither output is held here; second's output is handed to onOut as it comes, input goes
// to first. The status is second's.
core::Result<GitOutput> runGitPipeline(const std::string& dir, const std::vector<std::string>& first,
                                       const std::vector<std::string>& second,
                                       const std::function<core::Status(std::string_view)>& onOut,
                                       const std::string& input = "");
// As runGitRaw, but an exit status other than 0 is an error carrying git's first line of complaint.
core::Result<std::string> runGit(const std::string& dir, const std::vector<std::string>& args,
                                 const std::string& input = "");

// The lines of text, without their line feeds; no final empty line.
std::vector<std::string> lines(const std::string& text);

}  // namespace tavrick::recorder
