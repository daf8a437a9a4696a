// A stand-in for the OpenAI services on 127.0.0.1 with a port the system chooses: the API (/v1/models,
// /v1/responses as real chunked event streams) and, for sign-in tests, the authorization server.
// Every route can be replaced per test; every request is recorded.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrick::test {

class FakeOpenAI {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Seen {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> headers;  // lower-case names
        std::multimap<std::string, std::string> params;   // query and form parameters
        std::string body;
        std::string header(const std::string& lowerName) const {
            auto it = headers.find(lowerName);
            return it == headers.end() ? std::string() : it->second;
        }
        bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
        std::string param(const std::string& name) const {
            auto it = params.find(name);
            return it == params.end() ? std::string() : it->second;
        }
    };

    FakeOpenAI();
    ~FakeOpenAI();
    FakeOpenAI(const FakeOpenAI&) = delete;
    FakeOpenAI& operator=(const FakeOpenAI&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string issuer() const { return base(); }
    std::string api() const { return base() + "/v1"; }

    // Replaces the handler of one method and path (exact match).
    void on(const std::string& method, const std::string& path, Handler h);

    std::vector<Seen> requests() const;
    std::vector<Seen> requests(const std::string& path) const;

    // An event-stream answer whose chunks are written one by one, pace apart. cut: the connection is
    // dropped after the last chunk instead of ending the stream properly.
    static void stream(httplib::Response& res, std::vector<std::string> chunks,
                       std::chrono::milliseconds pace = std::chrono::milliseconds(0), bool cut = false,
                       const std::string& contentType = "text/event-stream");
    // One "data:" event for a JSON payload, ending with its blank line.
    static std::string event(const std::string& json);
    static std::string delta(const std::string& text);
    static std::string completed();

    // The catalog answered by default.
    static std::string defaultCatalog();

private:
    void dispatch(const httplib::Request& req, httplib::Response& res);

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex m_;
    std::map<std::string, Handler> routes_;
    std::vector<Seen> seen_;
};

}  // namespace tavrick::test
