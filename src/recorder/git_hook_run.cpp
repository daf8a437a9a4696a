#include "recorder/git_hook_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <iterator>

#include "core/clock.h"
#include "core/files.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "journal/store.h"
#include "recorder/commands.h"
#include "recorder/entry_zone.h"
#include "recorder/git_pending.h"
#include "recorder/git_record.h"
#include "recorder/git_repo.h"
#include "recorder/git_run.h"

namespace tavrick::recorder {
namespace {

using core::Error;
using core::Result;
using core::Status;

bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void appendLog(const std::string& line) {
    auto dir = stateDir();
    if (!dir || !core::makeDirs(*dir, 0700)) return;
    std::string path = *dir + "/" + kHookLogName;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = core::formatInstant(std::chrono::floor<std::chrono::seconds>(core::now())) + " " + line + "\n";
    (void)core::writeAll(fd, text, path);
    ::close(fd);
}

struct Event {
    std::string hook;  // post-commit or post-rewrite
    std::string kind;  // post-rewrite: amend or rebase
    std::string head;  // post-commit: the new commit
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string what() const {
        if (hook == "post-commit") return head;
        return kind + " of " + std::to_string(pairs.size()) + " commit" + (pairs.size() == 1 ? "" : "s");
    }
};

Status record(const Event& ev, const std::string& dbOption, GitRepo& found) {
    auto repo = openRepo(".");
    if (!repo) return repo.error();
    found = *repo;
    const auto* emails = &authorEmails(*repo);
    auto zone = zoneText("", core::now());
    if (!zone) return zone.error();
    auto path = databasePath(dbOption);
    if (!path) return path.error();
    auto store = journal::Store::Open(*path);
    if (!store) return store.error();
    if (ev.hook == "post-commit") {
        auto commits = commitsNamed(repo->top, {ev.head});
        if (!commits) return commits.error();
        std::erase_if(*commits, [&](const Commit& c) { return c.parents > 1 || !isAuthor(*emails, c.email); });
        if (commits->empty()) return core::ok();
        auto done = recordCommits(**store, *repo, *commits, *zone);
        if (!done) return done.error();
    } else {
        auto done = applyRewrites(**store, *repo, ev.pairs, *emails, *zone);
        if (!done) return done.error();
    }
    return (*store)->Close();
}

// The recording itself, in a process that no one waits for; failures go to the log.
void work(const Event& ev, const std::string& dbOption) {
    // git points this at a temporary index during a commit; nothing here reads the index.
    ::unsetenv("GIT_INDEX_FILE");
    GitRepo repo;
    repo.top = ".";
    if (auto st = record(ev, dbOption, repo); !st) {
        // A missed rewrite is kept for import to apply: the new commits alone could not say which
        // entries they replace when their content changed.
        bool queued = ev.hook == "post-rewrite" && !repo.commonDir.empty() && queueRewrites(repo.commonDir, ev.pairs);
        appendLog(ev.hook + " " + repo.top + " " + ev.what() + ": " + st.error().message() +
                  (queued ? "; tavrick git import will apply it" : "; tavrick git import will record it"));
    }
}

// Runs the recording in a grandchild that no one waits for: git's hook returns as soon as the
// middle child has exited. lockFd (shared lock) stays held by the worker until it ends.
void detach(const Event& ev, const std::string& dbOption) {
    pid_t child = ::fork();
    if (child < 0) {
        appendLog(ev.hook + " " + ev.what() + ": fork failed; tavrick git import will record it");
        return;
    }
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    ::setsid();
    pid_t worker = ::fork();
    if (worker != 0) ::_exit(0);
    // Nothing may hold git's (or a calling program's) pipes open.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
    }
    work(ev, dbOption);
    ::_exit(0);
}

// post-rewrite's "<old> <new> [extra]" lines.
std::vector<std::pair<std::string, std::string>> readPairs() {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string input(std::istreambuf_iterator<char>(std::cin), {});
    for (const auto& line : lines(input)) {
        auto sp = line.find(' ');
        if (sp == std::string::npos) continue;
        auto sp2 = line.find(' ', sp + 1);
        pairs.emplace_back(line.substr(0, sp), line.substr(sp + 1, sp2 == std::string::npos ? sp2 : sp2 - sp - 1));
    }
    return pairs;
}

}  // namespace

Result<std::string> stateDir() {
    std::string dir = hookStateDir();
    if (dir.empty()) return Error("neither $XDG_STATE_HOME nor $HOME are defined");
    return dir;
}

int runGitHook(const std::vector<std::string>& args, const std::string& dbOption) {
    Event ev;
    ev.hook = args.empty() ? "" : args[0];
    ev.kind = args.size() > 1 ? args[1] : "";
    if (ev.hook != "post-commit" && ev.hook != "post-rewrite") return kExitOK;

    // Started by the launcher: the facts are taken, the lock is held and this runs detached.
    if (const char* head = std::getenv(kHookHeadVariable)) {
        ev.head = head;
        if (ev.hook == "post-rewrite") ev.pairs = readPairs();
        if (ev.hook == "post-commit" ? !ev.head.empty() : !ev.pairs.empty()) work(ev, dbOption);
        return kExitOK;
    }

    // What git holds only while the hook runs is read now: HEAD moves on, the pairs are on stdin,
    // and a rebase's intermediate commits are told about at its end (post-rewrite "rebase").
    auto facts = runGitRaw(".", {"rev-parse", "--path-format=absolute", "HEAD", "--git-path", "rebase-merge",
                                 "--git-path", "rebase-apply"});
    if (!facts || facts->status != 0) {
        appendLog(ev.hook + ": " + (facts ? std::string(core::trimSpace(facts->err)) : facts.error().message()));
        return kExitOK;
    }
    auto ls = lines(facts->out);
    bool rebasing = ls.size() == 3 && (isDir(ls[1]) || isDir(ls[2]));
    if (rebasing && !(ev.hook == "post-rewrite" && ev.kind == "rebase")) return kExitOK;
    ev.head = ls.empty() ? "" : ls[0];
    if (ev.hook == "post-rewrite") {
        ev.pairs = readPairs();
        if (ev.pairs.empty()) return kExitOK;
    }

    // The worker inherits this descriptor and with it the shared lock.
    int lockFd = -1;
    if (auto dir = stateDir(); dir && core::makeDirs(*dir, 0700)) {
        std::string lockPath = *dir + "/" + kHookLockName;
        lockFd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd >= 0) (void)::flock(lockFd, LOCK_SH | LOCK_NB);
    }
    detach(ev, dbOption);
    if (lockFd >= 0) ::close(lockFd);
    return kExitOK;
}

}  // namespace tavrick::recorder
