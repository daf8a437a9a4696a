// Runs a program as a child process with chosen arguments, environment, working folder and
// standard input, and collects its exit status and both output streams.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tavrick::test {

struct ProcessResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Changes to the inherited environment; nullopt removes the variable.
    std::map<std::string, std::optional<std::string>> env;
    std::string cwd;    // empty: the test's own
    std::string input;  // written to standard input, which is then closed
};

// The inherited environment with opts.env's changes, as NAME=VALUE texts.
inline std::vector<std::string> childEnvironment(const ProcessOptions& opts) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [name, value] : opts.env) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : vars) envText.push_back(name + "=" + value);
    return envText;
}

inline std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& s : texts) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

inline int exitStatus(pid_t pid) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// A child left running while the test acts on it (signals it, watches its files). Its standard input
// is empty and its output goes to files beside it, read by finish().
class StartedProcess {
public:
    // outputDir: where the two output files go. closedOutput: standard output is a pipe whose reader
    // is already gone, as after "| head" quits; SIGPIPE then has its default action, as in a shell.
    StartedProcess(const std::vector<std::string>& argv, const ProcessOptions& opts, const std::string& outputDir,
                   bool closedOutput = false)
        : outFile_(outputDir + "/child.out"), errFile_(outputDir + "/child.err") {
        std::vector<std::string> envText = childEnvironment(opts), argText = argv;
        auto envp = pointers(envText), args = pointers(argText);
        int pipeFds[2] = {-1, -1};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        if (closedOutput) {
            if (::pipe2(pipeFds, O_CLOEXEC)) throw std::runtime_error("pipe failed");
            posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&fa, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        posix_spawn_file_actions_addopen(&fa, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        if (closedOutput) ::close(pipeFds[0]);
        int rc = ::posix_spawn(&pid_, args[0], &fa, &attr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        if (closedOutput) ::close(pipeFds[1]);
        if (rc != 0) throw std::runtime_error("spawn " + argv[0] + " failed");
    }
    ~StartedProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)exitStatus(pid_);
        }
    }
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end and collects what it wrote.
    ProcessResult finish() {
        ProcessResult r;
        r.status = exitStatus(pid_);
        pid_ = -1;
        r.out = slurp(outFile_);
        r.err = slurp(errFile_);
        ::unlink(outFile_.c_str());
        ::unlink(errFile_.c_str());
        return r;
    }

private:
    static std::string slurp(const std::string& path) {
        std::string out;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return out;
    }
    pid_t pid_ = -1;
    std::string outFile_, errFile_;
};

inline ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& opts = {}) {
    ::signal(SIGPIPE, SIG_IGN);  // a child that never reads its input must not end the test

    std::vector<std::string> envText = childEnvironment(opts), argText = argv;
    auto envp = pointers(envText), args = pointers(argText);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("spawn " + argv[0] + " failed");
    }

    ProcessResult r;
    std::size_t written = 0;
    int inFd = in[1];
    if (opts.input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    int outFd = out[0], errFd = err[0];
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == inFd) {
                ssize_t w = ::write(fd, opts.input.data() + written, opts.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 || written == opts.input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[4096];
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0) {
                (fd == outFd ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fd);
                (fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    r.status = exitStatus(pid);
    return r;
}

}  // namespace tavrick::test
