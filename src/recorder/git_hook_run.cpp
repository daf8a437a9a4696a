#include "recorder/git_hook_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/files.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "journal/store.h"
#include "recorder/commands.h"
#include "recorder/entry_zone.h"
#include "recorder/git_hook_queue.h"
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
    RewritePairs pairs;
    std::string what() const {
        if (hook == "post-commit") return head;
        return kind + " of " + std::to_string(pairs.size()) + " commit" + (pairs.size() == 1 ? "" : "s");
    }
};

// A line of the queue (see git_hook_queue.h); nullopt for one that is not.
std::optional<Event> parseEvent(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        auto tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    Event ev;
    ev.hook = fields[0];
    if (ev.hook == "post-commit" && fields.size() == 2) {
        ev.head = fields[1];
        return ev;
    }
    if (ev.hook != "post-rewrite" || fields.size() < 3) return std::nullopt;
    ev.kind = fields[1];
    for (std::size_t i = 2; i < fields.size(); ++i) {
        auto sp = fields[i].find(' ');
        if (sp == std::string::npos) return std::nullopt;
        ev.pairs.emplace_back(fields[i].substr(0, sp), fields[i].substr(sp + 1));
    }
    return ev;
}

// Applies a queue's events in order, with one repository and one store for all of them.
class Drainer {
public:
    explicit Drainer(std::string dbOption) : dbOption_(std::move(dbOption)) {}

    void apply(const Event& ev) {
        if (auto st = record(ev); !st) {
            // A missed rewrite is kept for import to apply: the new commits alone could not say which
            // entries they replace when their content changed.
            bool queued = ev.hook == "post-rewrite" && repo_ && queueRewrites(repo_->commonDir, ev.pairs);
            appendLog(ev.hook + " " + (repo_ ? repo_->top : std::string(".")) + " " + ev.what() + ": " +
                      st.error().message() +
                      (queued ? "; tavrick git import will apply it" : "; tavrick git import will record it"));
        }
    }

private:
    Status record(const Event& ev) {
        if (!repo_) {
            auto repo = openRepo(".");
            if (!repo) return repo.error();
            repo_ = std::move(*repo);
        }
        if (!store_) {
            auto zone = zoneText("", core::now());
            if (!zone) return zone.error();
            auto path = databasePath(dbOption_);
            if (!path) return path.error();
            auto store = journal::Store::Open(*path);
            if (!store) return store.error();
            store_ = std::move(*store);
            zone_ = std::move(*zone);
        }
        const auto& emails = authorEmails(*repo_);
        if (ev.hook == "post-commit") {
            auto commits = commitsNamed(repo_->top, {ev.head});
            if (!commits) return commits.error();
            std::erase_if(*commits, [&](const Commit& c) { return c.parents > 1 || !isAuthor(emails, c.email); });
            if (commits->empty()) return core::ok();
            auto done = recordCommits(*store_, *repo_, *commits, zone_);
            if (!done) return done.error();
            note(ev, *done);
            return core::ok();
        }
        auto done = applyRewrites(*store_, *repo_, ev.pairs, emails, zone_);
        if (!done) return done.error();
        note(ev, *done);
        return core::ok();
    }

    void note(const Event& ev, const RecordCounts& counts) {
        for (const auto& line : recordNotes(counts)) appendLog(ev.hook + " " + repo_->top + ": " + line);
    }

    std::string dbOption_;
    std::optional<GitRepo> repo_;
    std::unique_ptr<journal::Store> store_;
    std::string zone_;
};

// Applies the queue's events from its front, one worker at a time: a worker started after another
// waits for it and then finds the queue empty (the first applied its event too) or holding what was
// queued since. Failures go to the log.
void drain(const std::string& queuePath, const std::string& dbOption) {
    // git points this at a temporary index during a commit; nothing here reads the index.
    ::unsetenv("GIT_INDEX_FILE");
    std::string lockPath = queuePath + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        appendLog("git hook: " + core::pathError("open", lockPath, errno).message());
        return;
    }
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    Drainer drainer(dbOption);
    for (;;) {
        std::string line;
        {
            LockedHookQueue q(queuePath);
            auto text = q.read();
            if (!text) {
                appendLog("git hook: cannot read " + queuePath);
                break;
            }
            auto nl = text->find('\n');
            if (nl == std::string::npos) break;  // empty, or a line still being written
            line = text->substr(0, nl + 1);
        }
        if (auto ev = parseEvent(line.substr(0, line.size() - 1))) drainer.apply(*ev);
        LockedHookQueue q(queuePath);
        if (!q.removeFront(line)) {
            appendLog("git hook: cannot update " + queuePath);
            break;
        }
    }
    ::close(lockFd);
}

// Queues the event and drains the queue in a grandchild that no one waits for: git's hook returns as
// soon as the middle child has exited. The shared lock (lockFd) stays held by the worker until it ends.
void detach(const std::string& queuePath, const std::string& dbOption) {
    pid_t child = ::fork();
    if (child < 0) {
        appendLog("git hook: fork failed; the next hook or tavrick git import will record it");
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
    drain(queuePath, dbOption);
    ::_exit(0);
}

}  // namespace

Result<std::string> stateDir() {
    std::string dir = hookStateDir();
    if (dir.empty()) return Error("neither $XDG_STATE_HOME nor $HOME are defined");
    return dir;
}

int runGitHook(const std::vector<std::string>& args, const std::string& dbOption) {
    std::string hook = args.empty() ? "" : args[0];
    std::string kind = args.size() > 1 ? args[1] : "";
    if (hook != "post-commit" && hook != "post-rewrite") return kExitOK;

    // Started by the launcher: the event is queued, the lock is held and this runs detached.
    if (const char* queue = std::getenv(kHookQueueVariable)) {
        if (*queue) drain(queue, dbOption);
        return kExitOK;
    }

    // Run directly (a hook manager's line of an older install): what git holds only while the hook
    // runs is read and queued now, as the launcher does: HEAD moves on, the pairs are on stdin, and a
    // rebase's intermediate commits are told about at its end (post-rewrite "rebase").
    auto facts = runGitRaw(".", {"rev-parse", "--path-format=absolute", "HEAD", "--git-path", "rebase-merge",
                                 "--git-path", "rebase-apply", "--absolute-git-dir"});
    if (!facts || facts->status != 0) {
        appendLog(hook + ": " + (facts ? std::string(core::trimSpace(facts->err)) : facts.error().message()));
        return kExitOK;
    }
    auto ls = lines(facts->out);
    if (ls.size() != 4) {
        appendLog(hook + ": unexpected output of git rev-parse");
        return kExitOK;
    }
    bool rebasing = isDir(ls[1]) || isDir(ls[2]);
    if (rebasing && !(hook == "post-rewrite" && kind == "rebase")) return kExitOK;
    std::string input;
    if (hook == "post-rewrite") input.assign(std::istreambuf_iterator<char>(std::cin), {});
    std::string event = hookEventLine(hook, kind, ls[0], input);
    if (event.empty()) return kExitOK;
    auto dir = stateDir();
    std::string queue = dir ? hookQueuePath(*dir, ls[3]) : "";
    bool queued = false;
    if (dir && core::makeDirs(*dir + "/" + kHookQueueDir, 0700)) {
        LockedHookQueue q(queue);
        queued = q.ok() && q.append(event);
    }
    if (!queued) {
        appendLog(hook + " " + (hook == "post-commit" ? ls[0] : kind) + ": could not queue the event in " +
                  (queue.empty() ? "the state folder" : queue) + "; tavrick git import will record it");
        return kExitOK;
    }

    // The worker inherits this descriptor and with it the shared lock.
    int lockFd = -1;
    std::string lockPath = *dir + "/" + kHookLockName;
    lockFd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0) (void)::flock(lockFd, LOCK_SH | LOCK_NB);
    detach(queue, dbOption);
    if (lockFd >= 0) ::close(lockFd);
    return kExitOK;
}

}  // namespace tavrick::recorder
