// The sign-in's listener for the browser's redirect: HTTP/1.1 on 127.0.0.1 with a port the system
// chooses, one request per connection, the whole request head read within a time limit, and a close that
// ends open connections at once, so a browser's idle or speculative connections never hold it up. Only
// connections from the user's own processes are answered, and silent ones give way to new ones.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrick::chatgpt {

class LoopbackServer {
  public:
    struct Answer {
        int status = 200;
        std::string body;  // plain UTF-8 text
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // Runs on the connection's own thread with the request's method and target (path and query, also
    // when the request named the whole URL).
    using Handler = std::function<Answer(const std::string& method, const std::string& target)>;

    LoopbackServer(Handler handler, std::chrono::milliseconds headLimit)
        : handler_(std::move(handler)), headLimit_(headLimit) {}
    ~LoopbackServer() { close(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Listens and starts serving; false when the listener cannot be set up.
    bool start();
    int port() const { return port_; }
    // Closes the port, shuts down every open connection and waits until no handler runs. Idempotent.
    void close();

  private:
    enum class Phase { Head, Answering, Draining };
    struct Connection {
        int fd = -1;
        Phase phase = Phase::Head;
        bool dropped = false;  // shut down to make room for a newer connection
        bool finished = false;
        std::thread thread;
    };
    void acceptLoop();
    void admit(int fd);
    void serve(Connection& c);
    bool enter(Connection& c, Phase next);
    bool makeRoomLocked();
    void reapLocked();

    Handler handler_;
    std::chrono::milliseconds headLimit_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // written once by close(); the accept loop watches its read end
    int port_ = 0;
    std::thread acceptor_;
    std::mutex m_;
    std::list<Connection> connections_;  // a list: each thread keeps a reference to its entry
    bool closing_ = false;
};

}  // namespace tavrick::chatgpt
