#include "chatgpt/loopback.h"

#include "chatgpt/peer_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace tavrick::chatgpt {

namespace {

constexpr std::size_t kMaxHead = 16384;
constexpr std::size_t kMaxConnections = 32;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

void noSigpipe([[maybe_unused]] int fd) {
#ifdef SO_NOSIGPIPE
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

// The listening socket: non-blocking, so a connection reset between poll and accept leaves accept with
// nothing to wait for (BSD stacks drop it from the queue), and close-on-exec from the start where the
// system can, so a program started meanwhile by another thread never inherits it.
int listeningSocket() {
#ifdef SOCK_CLOEXEC
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
#else
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
#endif
    if (fd >= 0) noSigpipe(fd);
    return fd;
}

// The next connection, close-on-exec, or -1 with errno. The connection itself blocks: its reads wait in
// poll, and BSD stacks would otherwise pass the listener's O_NONBLOCK on.
int acceptConnection(int listener) {
#ifdef SOCK_CLOEXEC
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
    if (fd < 0) return -1;
    if (int flags = ::fcntl(fd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    noSigpipe(fd);
    return fd;
}

// Out of descriptors or memory: the listener stays readable, so the loop must wait before trying again.
bool outOfResources(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

// A target in absolute form ("http://host:port/path?query", which HTTP/1.1 servers must accept) as the
// path and query; any other target as it is.
std::string originForm(const std::string& target) {
    constexpr std::string_view kScheme = "http://";
    if (target.size() < kScheme.size()) return target;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char ch = target[i];
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != kScheme[i]) return target;
    }
    auto path = target.find_first_of("/?", kScheme.size());
    if (path == std::string::npos) return "/";
    return (target[path] == '/' ? "" : "/") + target.substr(path);
}

bool sendAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, kSendFlags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Status";
    }
}

std::string encode(const LoopbackServer::Answer& a) {
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
    out += "\r\n";
    return out + a.body;
}

}  // namespace

bool LoopbackServer::start() {
    listener_ = listeningSocket();
    if (listener_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(wake_) != 0) {
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    ::fcntl(wake_[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(wake_[1], F_SETFD, FD_CLOEXEC);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void LoopbackServer::close() {
    if (!acceptor_.joinable()) return;
    char b = 'x';
    while (::write(wake_[1], &b, 1) < 0 && errno == EINTR) {
    }
    acceptor_.join();
    ::close(listener_);
    listener_ = -1;
    std::list<Connection> open;
    {
        std::lock_guard g(m_);
        closing_ = true;
        // Wakes every connection still reading or draining: its reads end at once.
        for (auto& c : connections_) {
            if (!c.finished) ::shutdown(c.fd, SHUT_RDWR);
        }
        open.swap(connections_);
    }
    for (auto& c : open) {
        c.thread.join();
        ::close(c.fd);
    }
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        int fd = acceptConnection(listener_);
        if (fd >= 0) {
            admit(fd);
        } else if (outOfResources(errno)) {
            // Waits a moment, or until the close, instead of spinning on a listener that stays readable.
            pollfd wake{wake_[0], POLLIN, 0};
            if (::poll(&wake, 1, 100) > 0) return;
        }
        // Otherwise (EAGAIN, ECONNABORTED, EINTR) the connection went away before it was taken: wait again.
    }
}

void LoopbackServer::admit(int fd) {
    std::lock_guard g(m_);
    reapLocked();
    if (closing_ || !makeRoomLocked()) {
        ::close(fd);
        return;
    }
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    c.thread = std::thread([this, &c] {
        serve(c);
        ::shutdown(c.fd, SHUT_RDWR);  // the peer sees the end now; the number is freed when reaped
        std::lock_guard done(m_);
        c.finished = true;
    });
}

// With every slot taken, the oldest connection still sending its head gives way, else the oldest one
// already answered: a local process holding silent connections cannot keep the browser's redirect out.
// Only a connection being answered keeps its slot. Those given way end at once but hold their thread
// until they do, so they count against a wider bound.
bool LoopbackServer::makeRoomLocked() {
    std::size_t live = 0, running = 0;
    for (const auto& c : connections_) {
        if (c.finished) continue;
        ++running;
        if (!c.dropped) ++live;
    }
    if (running >= 2 * kMaxConnections) return false;
    if (live < kMaxConnections) return true;
    for (Phase phase : {Phase::Head, Phase::Draining}) {
        for (auto& c : connections_) {
            if (c.finished || c.dropped || c.phase != phase) continue;
            c.dropped = true;
            ::shutdown(c.fd, SHUT_RDWR);  // its reads end at once
            return true;
        }
    }
    return false;
}

bool LoopbackServer::enter(Connection& c, Phase next) {
    std::lock_guard g(m_);
    if (c.dropped) return false;
    c.phase = next;
    return true;
}

void LoopbackServer::reapLocked() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (!it->finished) {
            ++it;
            continue;
        }
        it->thread.join();
        ::close(it->fd);
        it = connections_.erase(it);
    }
}

void LoopbackServer::serve(Connection& c) {
    const int fd = c.fd;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + headLimit_;
    // Waits for input until the head's deadline; false when it passed or the connection ended.
    auto readSome = [&](std::string& into) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (rc < 0 && errno == EINTR) return true;
        if (rc <= 0) return false;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    };

    std::string head;
    std::size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        if (head.size() > kMaxHead) {
            sendAll(fd, encode({431, "Request header too large\n", {}}));
            return;
        }
        if (!readSome(head)) return;  // the whole head must arrive within the limit
    }
    if (!enter(c, Phase::Answering)) return;  // gave way to a newer connection as the head completed
    std::string line = head.substr(0, head.find("\r\n"));
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    Answer answer;
    if (!fromThisUser(fd)) {
        // The authorize URL, state included, is visible to other users in the browser's arguments.
        answer = {403, "Forbidden\n", {}};
    } else if (sp2 == std::string::npos || !line.substr(sp2 + 1).starts_with("HTTP/1.")) {
        answer = {400, "Bad request\n", {}};
    } else {
        answer = handler_(line.substr(0, sp1), originForm(line.substr(sp1 + 1, sp2 - sp1 - 1)));
    }
    if (!sendAll(fd, encode(answer))) return;
    // Let the browser read the answer before the close: a close with unread input would reset it.
    ::shutdown(fd, SHUT_WR);
    if (!enter(c, Phase::Draining)) return;
    std::string rest;
    while (rest.size() < kMaxHead && readSome(rest)) {
    }
}

}  // namespace tavrick::chatgpt
