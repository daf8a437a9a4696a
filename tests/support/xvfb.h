// An X server of the test's own (Xvfb on a display it picks), and running X clients on it
// (xdotool, trayer). Gone with the object.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tavrick::test {

// Starts argv with extra environment entries; output goes to /dev/null. Returns the pid.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        if (FILE* null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), 1);
            dup2(fileno(null), 2);
        }
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    return pid;
}

// Runs argv to its end; its exit status (128 + signal when killed).
inline int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const pid_t pid = spawn(argv, env);
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

inline void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

class Xvfb {
public:
    Xvfb() {
        // The server picks a free display itself and says which: lock files cannot show a server of
        // another mount namespace, whose abstract socket a client here would still reach.
        int fds[2];
        if (pipe(fds) != 0) return;
        // -noreset: by default the server resets when its last client leaves, and a client connecting
        // meanwhile is refused; the check below is such a last client.
        pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-screen", "0", "1280x800x24",
                      "-nolisten", "tcp"});
        close(fds[1]);
        std::string number;
        char ch = 0;
        pollfd p{fds[0], POLLIN, 0};
        // A minute: the server starts in a fraction of a second.
        while (poll(&p, 1, 60000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        close(fds[0]);
        if (number.empty()) return;
        display_ = ":" + number;
        up_ = xdo({"getmouselocation"}) == 0;
    }
    ~Xvfb() {
        for (pid_t c : clients_) stop(c);
        stop(pid_);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool up() const { return up_; }
    const std::string& display() const { return display_; }
    std::string env() const { return "DISPLAY=" + display_; }

    // xdotool with these arguments on this display; its exit status.
    int xdo(std::vector<std::string> args) const {
        args.insert(args.begin(), "xdotool");
        return runToEnd(args, {env()});
    }
    // A client kept running until the server goes (trayer as the tray host, say).
    void client(const std::vector<std::string>& argv) { clients_.push_back(spawn(argv, {env()})); }

private:
    std::string display_;
    pid_t pid_ = -1;
    bool up_ = false;
    std::vector<pid_t> clients_;
};

}  // namespace tavrick::test
