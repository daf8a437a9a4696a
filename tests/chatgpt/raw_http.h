// Requests written byte for byte to a loopback port, from this process or from a process of another
// user, for the listener's tests.
#pragma once

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tavrick::test {

inline int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The status of the answer read from fd until the peer ends it (a minute at most); 0 without one.
// Allocates nothing, so a forked child of a threaded test may call it.
inline int readStatus(int fd) {
    char buf[512];
    std::size_t got = 0;
    pollfd p{fd, POLLIN, 0};
    while (got < sizeof buf - 1 && ::poll(&p, 1, 60000) == 1) {
        ssize_t n = ::recv(fd, buf + got, sizeof buf - 1 - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    buf[got] = '\0';
    if (got < 12 || buf[0] != 'H' || buf[8] != ' ') return 0;
    return std::atoi(buf + 9);
}

// Sends request as it is and returns the answer's status (0 when there was none).
inline int exchange(int port, const std::string& request) {
    int fd = connectLoopback(port);
    if (fd < 0) return 0;
    int status = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())
                     ? readStatus(fd)
                     : 0;
    ::close(fd);
    return status;
}

// The same from a child process running as uid (which needs root): the status, or -1 when the child could
// not become that user.
inline int exchangeAs(unsigned uid, int port, const std::string& request) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        int status = -1;
        if (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0) {
            status = 0;
            int fd = connectLoopback(port);
            if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(request.size())) {
                status = readStatus(fd);
            }
        }
        (void)!::write(out[1], &status, sizeof status);
        ::_exit(0);
    }
    ::close(out[1]);
    int status = -1;
    if (pid < 0 || ::read(out[0], &status, sizeof status) != static_cast<ssize_t>(sizeof status)) status = -1;
    ::close(out[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return status;
}

}  // namespace tavrick::test
