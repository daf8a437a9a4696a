// tavrick-git-hook: what the installed hooks run while git waits.
//
//     tavrick-git-hook TAVRICK [TAVRICK'S OPTIONS] git hook post-commit|post-rewrite [ARG]
//
// It reads what git holds only while the hook runs (the new HEAD, whether a rebase is under way,
// post-rewrite's pairs on standard input), appends the event to the repository's queue, so that the
// events apply in the order git ran the hooks, takes the hook workers' shared lock and starts TAVRICK
// with the same arguments in a session of its own, which drains the queue in the background. This
// program links nothing but the C and C++ runtimes: starting `tavrick` itself (SQLite, ICU, OpenSSL)
// takes longer than everything else a commit waits for. Failures go to the hooks' log; the exit
// status is always 0, so a hook never fails a git command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "recorder/git_hook_paths.h"
#include "recorder/git_hook_queue.h"

extern char** environ;

namespace {

using namespace tavrick::recorder;

bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirs(const std::string& path) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) return isDir(path);
    }
}

void appendLog(const std::string& line) {
    std::string dir = hookStateDir();
    if (dir.empty() || !makeDirs(dir)) return;
    std::string path = dir + "/" + kHookLogName;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    char stamp[32] = "";
    if (::gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string text = std::string(stamp) + " " + line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

struct Output {
    bool started = false;
    int status = -1;
    std::string out, err;
};

// Runs git with stdout and stderr read to the end; stdin stays free for the worker.
Output runGit(const std::vector<const char*>& args) {
    Output r;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, "git", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    if (rc == 0) {
        r.started = true;
        // rev-parse writes a few lines: read stdout to its end, then stderr.
        for (int fd : {out[0], err[0]}) {
            char buf[4096];
            for (;;) {
                ssize_t got = ::read(fd, buf, sizeof buf);
                if (got > 0) {
                    (fd == out[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    break;
                }
            }
        }
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    } else {
        r.err = std::string("run git: ") + std::strerror(rc);
    }
    ::close(out[0]);
    ::close(err[0]);
    return r;
}

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[1] is the recorder; the hook's name follows "git hook" among its arguments.
    std::string hook, kind;
    for (int i = 2; i + 2 < argc; ++i) {
        if (std::strcmp(argv[i], "git") == 0 && std::strcmp(argv[i + 1], "hook") == 0) {
            hook = argv[i + 2];
            if (i + 3 < argc) kind = argv[i + 3];
            break;
        }
    }
    if (hook != "post-commit" && hook != "post-rewrite") return 0;

    Output facts = runGit({"git", "rev-parse", "--path-format=absolute", "HEAD", "--git-path", "rebase-merge",
                           "--git-path", "rebase-apply", "--absolute-git-dir"});
    if (facts.status != 0) {
        std::string why = firstLine(facts.err);
        appendLog(hook + ": " + (why.empty() ? "git rev-parse failed" : why));
        return 0;
    }
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < facts.out.size();) {
        auto end = facts.out.find('\n', at);
        if (end == std::string::npos) end = facts.out.size();
        lines.push_back(facts.out.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() != 4) {
        appendLog(hook + ": unexpected output of git rev-parse");
        return 0;
    }
    // A rebase's intermediate commits are told about at its end (post-rewrite "rebase").
    bool rebasing = isDir(lines[1]) || isDir(lines[2]);
    if (rebasing && !(hook == "post-rewrite" && kind == "rebase")) return 0;

    std::string input;
    if (hook == "post-rewrite") {
        char buf[65536];
        for (;;) {
            ssize_t got = ::read(0, buf, sizeof buf);
            if (got > 0) {
                input.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
    }
    std::string event = hookEventLine(hook, kind, lines[0], input);
    if (event.empty()) return 0;
    std::string dir = hookStateDir();
    std::string queue = dir.empty() ? "" : hookQueuePath(dir, lines[3]);
    bool queued = false;
    if (!queue.empty() && makeDirs(dir + "/" + kHookQueueDir)) {
        LockedHookQueue q(queue);
        queued = q.ok() && q.append(event);
    }
    if (!queued) {
        appendLog(hook + " " + (hook == "post-commit" ? lines[0] : kind) + ": could not queue the event in " +
                  (queue.empty() ? "the state folder" : queue) + "; tavrick git import will record it");
        return 0;
    }

    // The worker inherits this descriptor and with it the shared lock.
    int lockFd = ::open((dir + "/" + kHookLockName).c_str(), O_RDONLY | O_CREAT, 0600);
    if (lockFd >= 0) (void)::flock(lockFd, LOCK_SH | LOCK_NB);

    // The worker's environment: this one, with the queue, and without the temporary index git points
    // at during a commit (nothing there reads the index).
    std::string queueVar = std::string(kHookQueueVariable) + "=" + queue;
    std::vector<char*> env;
    std::string prefix = std::string(kHookQueueVariable) + "=";
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "GIT_INDEX_FILE=", 15) == 0 || std::strncmp(*e, prefix.c_str(), prefix.size()) == 0)
            continue;
        env.push_back(*e);
    }
    env.push_back(queueVar.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Nothing may hold git's (or a calling program's) pipes open.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv[1], &fa, &attr, argv + 1, env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        appendLog(hook + " " + (hook == "post-commit" ? lines[0] : kind) + ": could not start " + argv[1] + ": " +
                  std::strerror(rc) + "; the next hook or tavrick git import will record it");
    }
    if (lockFd >= 0) ::close(lockFd);
    return 0;
}
