/*
 * Runs a small CONNECT proxy on loopback, with one thread accepting clients and one thread per
 * client that reads the request head, dials the target and relays bytes. The mutex guards the
 * thread list and the recorded targets, which the accept loop, the tunnels and the test's thread
 * share. Shutdown goes through a pipe that every poll watches, so blocked threads wake without a
 * timeout.
 */
#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tavrick::test {

namespace {

// A stream socket may take only part of the buffer, so this loops until everything is sent.
// MSG_NOSIGNAL turns a write to a closed peer into a false return instead of a SIGPIPE that would
// end the test process.
bool sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool sendAll(int fd, const std::string& s) {
    return sendAll(fd, s.data(), s.size());
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ConnectProxy::ConnectProxy() {
    if (::pipe(stop_) != 0) throw std::runtime_error("pipe");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address has port 0, so bind lets the system choose a free one and getsockname reads it
    // back. Listening starts before the constructor returns, so a client may connect at once.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("proxy listener");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
    // The byte is never read, so the pipe stays readable and this one write wakes the acceptor and
    // all tunnels.
    char b = 'x';
    (void)!::write(stop_[1], &b, 1);
    // The acceptor goes first: once it has ended, no new tunnel can be added to the list.
    acceptor_.join();
    std::list<std::thread> tunnels;
    {
        std::lock_guard g(m_);
        // The threads are moved out and joined without the lock, because serve() takes m_ to
        // record its target and would otherwise never finish.
        tunnels.swap(tunnels_);
    }
    for (auto& t : tunnels) t.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
}

std::vector<std::string> ConnectProxy::targets() const {
    std::lock_guard g(m_);
    return targets_;
}

void ConnectProxy::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard g(m_);
        tunnels_.emplace_back([this, client] { serve(client); });
    }
}

void ConnectProxy::serve(int client) {
    int upstream = -1;
    // Captures upstream by reference, so an early exit closes only the client and a later one
    // closes both sockets.
    auto finish = [&] {
        if (upstream >= 0) ::close(upstream);
        ::close(client);
    };
    // The request head: "CONNECT host:port HTTP/1.1", headers, a blank line.
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{client, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // The five seconds apply to each wait, not to the whole head. The size is tested before a
        // read, so a head may pass 8192 by up to one buffer.
        if (::poll(fds, 2, 5000) <= 0 || fds[1].revents || head.size() > 8192) return finish();
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) return finish();
        head.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t end = head.find("\r\n\r\n") + 4;
    // Bytes the client sent after the blank line already belong to the tunnel. They are kept here
    // and forwarded once the 200 is out.
    std::string rest = head.substr(end);
    std::string line = head.substr(0, head.find("\r\n"));
    std::string target;
    // For "CONNECT localhost:443 HTTP/1.1" the next space is at 21, so 13 characters are taken:
    // "localhost:443". Another method leaves the target empty, which ends in the 403 below.
    if (line.rfind("CONNECT ", 0) == 0) target = line.substr(8, line.find(' ', 8) - 8);
    {
        std::lock_guard g(m_);
        targets_.push_back(target);
    }
    auto colon = target.rfind(':');
    std::string host = colon == std::string::npos ? "" : target.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost") {
        sendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        return finish();
    }
    upstream = connectLoopback(std::atoi(target.c_str() + colon + 1));
    if (upstream < 0) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return finish();
    }
    if (!sendAll(client, "HTTP/1.1 200 Connection established\r\nProxy-Agent: tavrick-test-proxy\r\n\r\n") ||
        (!rest.empty() && !sendAll(upstream, rest))) {
        return finish();
    }
    // Relay until either side closes or the proxy stops.
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) continue;
        if (fds[2].revents) break;
        bool open = true;
        for (int i = 0; i < 2 && open; ++i) {
            if (!fds[i].revents) continue;
            ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            // Index 1 - i is the opposite socket. End of stream or an error on one side ends the
            // tunnel in both directions.
            open = n > 0 && sendAll(fds[1 - i].fd, buf, static_cast<std::size_t>(n));
        }
        if (!open) break;
    }
    finish();
}

}  // namespace tavrick::test
