// A tunnelling HTTP proxy on 127.0.0.1 with a port the system chooses, as an HTTPS proxy looks to a
// client: it answers CONNECT with "HTTP/1.1 200 Connection established" and a header of its own, then
// relays bytes both ways. Only loopback targets are accepted; every CONNECT target is recorded.
#pragma once

#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrick::test {

class ConnectProxy {
  public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The "host:port" of every CONNECT received, in order.
    std::vector<std::string> targets() const;

  private:
    void acceptLoop();
    void serve(int client);

    int listener_ = -1;
    int stop_[2] = {-1, -1};  // written once on shutdown; every poll watches its read end
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex m_;
    std::list<std::thread> tunnels_;
    std::vector<std::string> targets_;
};

}  // namespace tavrick::test
