/*
 * Adds a marked block of shell lines to the git hook files of a repository and takes it out again.
 * The markers are the whole record of an installation: parse splits a file around them, and
 * install, uninstall and the state query all decide by that result. Installing first works out the
 * new text of each hook, then writes, so a hook that cannot take the block is reported before any
 * file changes. Both directions replace a file through writeHook, which renames a finished copy
 * into place, and append each path they touched to the caller's list.
 */
#include "recorder/git_hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "core/text.h"
#include "core/random.h"

namespace tavrick::recorder {
namespace {

using core::Error;
using core::Result;
using core::Status;

// parse matches the markers as whole lines. With other text here, blocks already written would no
// longer be found: install would add a second one and uninstall would pass them by.
const std::string kBegin = "# >>> tavrick git capture >>>";
const std::string kEnd = "# <<< tavrick git capture <<<";
// The begin line of a block in a file that install created; uninstall then removes the file.
const std::string kBeginCreated = "# >>> tavrick git capture >>> (file created by tavrick git install)";
// uninstallHooks compares what is left of a created file with exactly this text to decide whether
// to delete it.
const std::string kShebang = "#!/bin/sh\n";

// Within single quotes the shell expands nothing, so just the quote itself needs care: close,
// escaped quote, reopen. it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The block's lines between the markers. post-rewrite passes its standard input on to the recorder
// and then gives the rest of the hook the same input, so a hook already there still reads it.
std::string blockBody(const std::string& hook, const std::string& command) {
    // installHooks compares this text with the installed body, so any change of wording here makes
    // the next install rewrite the block.
    std::string body =
        "# Added by \"tavrick git install\" and removed by \"tavrick git uninstall\": hands this event\n"
        "# to the Tavrick journal, which records it in the background; never fails or delays git.\n";
    if (hook == "post-rewrite") {
        // $(cat) drops trailing newlines and printf puts one back. The shell finds the
        // here-document's end before it expands $tavrick_in, so the input cannot end it early. "||
        // :" keeps a failing command from ending a hook that runs under "sh -e".
        body += "tavrick_in=$(cat)\n"
                "printf '%s\\n' \"$tavrick_in\" | " + command + " git hook post-rewrite \"$1\" >/dev/null 2>&1 || :\n"
                "if [ -n \"$tavrick_in\" ]; then exec <<tavrick_eof\n"
                "$tavrick_in\n"
                "tavrick_eof\n"
                "else exec </dev/null; fi\n"
                "unset tavrick_in\n";
    } else {
        body += command + " git hook " + hook + " </dev/null >/dev/null 2>&1 || :\n";
    }
    return body;
}

// before + after is the file without the block in either case: when none is found, before holds
// the whole text and after is empty.
struct Parsed {
    std::string before, after;  // the file without our block
    bool found = false;
    bool created = false;
    std::string body;
};

Parsed parse(const std::string& text) {
    Parsed p;
    std::size_t begin = std::string::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        auto end = text.find('\n', pos);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, (end == std::string::npos ? text.size() : end) - pos);
        // The comparison is exact, so a marker with a trailing space or carriage return does not
        // count.
        if (begin == std::string::npos && (line == kBegin || line == kBeginCreated)) {
            begin = pos;
            p.created = line == kBeginCreated;
        } else if (begin != std::string::npos && line == kEnd) {
            p.found = true;
            p.before = text.substr(0, begin);
            p.after = text.substr(next);
            // Leaves out both marker lines, so body can be compared directly with blockBody's
            // result.
            auto bodyStart = text.find('\n', begin) + 1;
            p.body = text.substr(bodyStart, pos - bodyStart);
            return p;
        }
        pos = next;
    }
    p.before = text;
    // A begin line without an end line may have set this; such a file counts as having no block.
    p.created = false;
    return p;
}

Result<std::string> readWhole(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return core::pathError("open", path, errno);
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so it is saved first.
            int err = errno;
            ::close(fd);
            return core::pathError("read", path, err);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Replaces the file through a new file renamed over it, so a hook never runs half written.
Status writeHook(const std::string& path, const std::string& text, mode_t mode) {
    auto suffix = core::newID();
    if (!suffix) return suffix.error();
    // The temporary file sits beside the hook because rename cannot cross file systems; its suffix
    // also keeps git from taking it for a hook.
    std::string tmp = path + ".tavrick-" + suffix->substr(0, 8);
    auto st = core::createExclusive(tmp, mode, [&](int fd) { return core::writeAll(fd, text, tmp); });
    if (!st) return st;
    ::chmod(tmp.c_str(), mode);  // the exact mode, whatever the umask
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return core::pathError("rename", tmp, err);
    }
    return core::ok();
}

// The interpreter of a hook's first line is a shell that runs our block.
bool shellScript(const std::string& text) {
    if (text.rfind("#!", 0) != 0) return true;  // git runs a hook without one through sh
    std::string first = text.substr(0, text.find('\n'));
    // The leading slash matches a path, the leading space a name given to env, as in
    // "#!/usr/bin/env bash".
    for (const char* sh : {"/sh", "/bash", "/dash", "/zsh", "/ksh", " sh", " bash", " dash", " zsh", " ksh"}) {
        std::string s = sh;
        auto at = first.find(s);
        if (at == std::string::npos) continue;
        auto after = at + s.size();
        // The name must end here, so that a longer one starting the same way does not match. In
        // "#!/bin/bash -e", "/bash" is found at 6 and the character at 11 is a space: accepted.
        if (after == first.size() || first[after] == ' ' || first[after] == '\t' || first[after] == '\r') return true;
    }
    return false;
}

// Where the block goes: right after the first line of a script (so an "exit" in the hook cannot skip
// it), or at the top of a file without one.
std::string withBlock(const std::string& text, const std::string& block) {
    if (text.rfind("#!", 0) != 0) return block + text;
    auto nl = text.find('\n');
    // Without the added newline the begin marker would become part of the interpreter line.
    if (nl == std::string::npos) return text + "\n" + block;
    return text.substr(0, nl + 1) + block + text.substr(nl + 1);
}

}  // namespace

// The launcher, when there is one, comes first and takes the recorder's path as its first
// argument. The paths are part of the block's body, so installing with another path or database
// updates the block.
std::string hookCommand(const std::string& launcherPath, const std::string& tavrickPath, const std::string& dbPath) {
    std::string cmd = launcherPath.empty() ? "" : shellQuote(launcherPath) + " ";
    cmd += shellQuote(tavrickPath);
    if (!dbPath.empty()) cmd += " -db " + shellQuote(dbPath);
    return cmd;
}

std::string hookManagerLine(const std::string& command) {
    return command + " git hook \"${0##*/}\" \"$@\" >/dev/null 2>&1 || :";
}

bool hooksVersioned(const GitRepo& repo) {
    auto inside = [](const std::string& path, const std::string& dir) {
        // The added slash keeps /a/repo-hooks from counting as inside /a/repo.
        return path == dir || path.rfind(dir + "/", 0) == 0;
    };
    // Tested first because the git folder usually lies inside the work tree. With top /r and
    // commonDir /r/.git, /r/.git/hooks gives false and /r/.githooks gives true.
    if (inside(repo.hooksDir, repo.commonDir)) return false;
    return inside(repo.hooksDir, repo.top) || inside(repo.hooksDir, repo.project);
}

std::vector<HookFileState> hookStates(const GitRepo& repo) {
    std::vector<HookFileState> out;
    for (const char* name : kHookNames) {
        HookFileState s{name, repo.hooksDir + "/" + name};
        auto text = readWhole(s.path);
        // A file that cannot be read is reported as not existing; a block with an outdated body
        // still counts as installed.
        s.exists = text.ok();
        s.installed = text && parse(*text).found;
        out.push_back(s);
    }
    return out;
}

Status installHooks(const GitRepo& repo, const std::string& command, std::vector<std::string>& changed) {
    struct Plan {
        std::string path, text;
        mode_t mode;
    };
    std::vector<Plan> plans;
    for (const char* name : kHookNames) {
        std::string path = repo.hooksDir + "/" + name;
        struct stat st {};
        // lstat sees a link itself; stat would follow it, and the rename in writeHook would then
        // replace the link with a plain file.
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return core::pathError("lstat", path, errno);
            plans.push_back({path, kShebang + kBeginCreated + "\n" + blockBody(name, command) + kEnd + "\n", 0755});
            continue;
        }
        if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
            return Error(path + " is not a plain file (a hook manager's link?); add this line to it instead:\n    " +
                         hookManagerLine(command));
        }
        if ((st.st_mode & S_IXUSR) == 0) {
            return Error(path + " exists but is not executable, so git does not run it; make it executable or "
                                "remove it, then install again");
        }
        auto text = readWhole(path);
        if (!text) return text.error();
        Parsed p = parse(*text);
        std::string body = blockBody(name, command);
        if (p.found) {
            if (p.body == body) continue;  // installed as it would be now
            // Keeps the created mark across updates, or uninstall would leave the file behind.
            std::string begin = p.created ? kBeginCreated : kBegin;
            plans.push_back({path, p.before + begin + "\n" + body + kEnd + "\n" + p.after, st.st_mode & 07777});
            continue;
        }
        if (!shellScript(*text)) {
            return Error(path + " is not a shell script; add this line to it instead:\n    " +
                         hookManagerLine(command));
        }
        plans.push_back({path, withBlock(*text, kBegin + "\n" + body + kEnd + "\n"), st.st_mode & 07777});
    }
    if (!plans.empty()) {
        if (auto made = core::makeDirs(repo.hooksDir, 0755); !made) return made;
    }
    for (const auto& p : plans) {
        // A failure here leaves the earlier hooks written; changed names exactly those.
        if (auto st = writeHook(p.path, p.text, p.mode); !st) return st;
        changed.push_back(p.path);
    }
    return core::ok();
}

Status uninstallHooks(const GitRepo& repo, std::vector<std::string>& changed) {
    for (const char* name : kHookNames) {
        std::string path = repo.hooksDir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto text = readWhole(path);
        if (!text) return text.error();
        Parsed p = parse(*text);
        if (!p.found) continue;
        std::string rest = p.before + p.after;
        // Lines added to a created file since then make rest differ from the bare shebang, so the
        // file stays and loses just the block.
        if (p.created && rest == kShebang) {
            if (::unlink(path.c_str()) != 0) return core::pathError("remove", path, errno);
        } else if (auto w = writeHook(path, rest, st.st_mode & 07777); !w) {
            return w;
        }
        changed.push_back(path);
    }
    return core::ok();
}

}  // namespace tavrick::recorder
