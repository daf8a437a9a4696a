// The sign-in's loopback listener on its own: who gets a slot, which request targets it reads, whose
// connections it answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "chatgpt/loopback.h"
#include "chatgpt/peer_owner.h"
#include "raw_http.h"

namespace tavrick::chatgpt {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kOtherUser = 65534;  // "nobody"

// A listener whose handler records the targets it was given and answers 200.
struct Listener {
    std::mutex m;
    std::vector<std::string> targets;
    LoopbackServer server{[this](const std::string&, const std::string& target) {
                              std::lock_guard g(m);
                              targets.push_back(target);
                              return LoopbackServer::Answer{200, "ok\n", {}};
                          },
                          2min};
    Listener() { EXPECT_TRUE(server.start()); }
    std::vector<std::string> seen() {
        std::lock_guard g(m);
        return targets;
    }
};

// Whether the peer ended the connection within the time (a read sees its end).
bool endedWithin(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    char b;
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::recv(fd, &b, 1, MSG_DONTWAIT) <= 0;
}

TEST(Loopback, SilentConnectionsGiveWayToNewOnes) {
    // Forty connections that never send a byte, then a request: the oldest silent ones give way (slots are
    // 32), the request is answered, the rest stay open.
    Listener l;
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(test::connectLoopback(l.server.port()));
    EXPECT_EQ(test::exchange(l.server.port(), "GET /auth/callback?x=1 HTTP/1.1\r\nHost: a\r\n\r\n"), 200);
    EXPECT_EQ(l.seen(), std::vector<std::string>{"/auth/callback?x=1"});
    // Connections are accepted in the order they were made: 1-8 gave way to 33-40, 9 to the request.
    for (int i = 0; i < 40; ++i) {
        if (i < 9) {
            EXPECT_TRUE(endedWithin(idle[i], 5s)) << i;
        } else {
            EXPECT_FALSE(endedWithin(idle[i], 0ms)) << i;
        }
    }
    for (int fd : idle) ::close(fd);
}

TEST(Loopback, ConnectionsAnsweredAlreadyGiveWayToo) {
    // Requests answered whose clients never close hold a slot only until a new connection needs it.
    Listener l;
    std::vector<int> held;
    const std::string request = "GET /held HTTP/1.1\r\n\r\n";
    for (int i = 0; i < 32; ++i) {
        int fd = test::connectLoopback(l.server.port());
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        held.push_back(fd);
    }
    // Each was answered (the answer arrives before the end of the connection).
    for (int fd : held) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 60000), 1);
    }
    EXPECT_EQ(test::exchange(l.server.port(), "GET /auth/callback HTTP/1.1\r\n\r\n"), 200);
    EXPECT_EQ(l.seen().size(), 33u);
    for (int fd : held) ::close(fd);
}

TEST(Loopback, AbsoluteFormTargetsReachTheHandlerAsPathAndQuery) {
    Listener l;
    const std::string p = std::to_string(l.server.port());
    struct Case {
        std::string sent, handed;
    } cases[] = {
        {"http://127.0.0.1:" + p + "/auth/callback?state=S&code=C", "/auth/callback?state=S&code=C"},
        {"HTTP://localhost:" + p + "/auth/callback", "/auth/callback"},
        {"http://127.0.0.1:" + p, "/"},
        {"http://127.0.0.1:" + p + "?q=1", "/?q=1"},
        {"/auth/callback?state=S", "/auth/callback?state=S"},
        {"https://127.0.0.1:" + p + "/auth/callback", "https://127.0.0.1:" + p + "/auth/callback"},
        {"*", "*"},
    };
    std::vector<std::string> want;
    for (const auto& c : cases) {
        EXPECT_EQ(test::exchange(l.server.port(), "GET " + c.sent + " HTTP/1.1\r\nHost: x\r\n\r\n"), 200) << c.sent;
        want.push_back(c.handed);
    }
    EXPECT_EQ(l.seen(), want);
}

TEST(Loopback, PeerOwnerIsReadFromTheKernel) {
    // A plain listener of the test's own: the lookup reads the owner of the socket at the other end.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);

    int mine = test::connectLoopback(port);
    int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    auto owner = loopbackPeerOwner(accepted);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(*owner, ::geteuid());
    EXPECT_TRUE(fromThisUser(accepted));
    ::close(accepted);
    ::close(mine);

    // Not a TCP connection: nothing to tell.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(loopbackPeerOwner(pipeFds[0]).has_value());
    EXPECT_FALSE(fromThisUser(pipeFds[0]));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    if (::geteuid() != 0) {
        ::close(listener);
        GTEST_SKIP() << "a connection of another user needs root to make";
    }
    // A connection made by another user's process, held open until the lookup is done.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(gate[1]);
        if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0) {
            int fd = test::connectLoopback(port);
            char b;
            (void)!::read(gate[0], &b, 1);  // until the parent closes its end
            ::close(fd);
        }
        ::_exit(0);
    }
    ::close(gate[0]);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1);
    accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    owner = loopbackPeerOwner(accepted);
    ::close(gate[1]);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(*owner, kOtherUser);
    ::close(accepted);
    ::close(listener);
}

TEST(Loopback, OtherUsersAreAnswered403AndNeverHandled) {
    Listener l;
    const std::string request = "GET /auth/callback?state=S HTTP/1.1\r\n\r\n";
    EXPECT_EQ(test::exchange(l.server.port(), request), 200);
    if (::geteuid() != 0) GTEST_SKIP() << "a connection of another user needs root to make";
    EXPECT_EQ(test::exchangeAs(kOtherUser, l.server.port(), request), 403);
    EXPECT_EQ(l.seen().size(), 1u);
}

}  // namespace
}  // namespace tavrick::chatgpt
