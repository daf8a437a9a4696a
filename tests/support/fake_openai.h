// A stand-in for the OpenAI services on 127.0.0.1 with a port the system chooses: the API (/v1/models,
// /v1/responses as real chunked event streams) and, for sign-in tests, the authorization server.
// Every route can be replaced per test; every request is recorded.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>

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

    // --- The authorization server. "authorize" is not served: the test's open-URL hook plays the browser
    // with visit(). The token endpoint issues RS256 ID tokens signed with a key made once per test run.
    static constexpr const char* kFullScope =
        "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";
    struct Identity {
        std::string subject = "user-1";
        std::optional<std::string> email = "dev@example.com";
        std::string scope = kFullScope;
        long long expiresIn = 3600;
        std::string registeredClientID = "app_registered";
    };
    void setIdentity(Identity id);
    Identity identity() const;

    using Params = std::multimap<std::string, std::string>;
    static Params parseQuery(const std::string& url);
    // The query of the last authorization URL visited.
    Params lastAuthorization() const;

    struct Callback {
        int status = 0;
        std::string body;
        httplib::Headers headers;
    };
    // Plays the browser: reads the authorization URL, issues a code, and sends the redirect to the
    // loopback listener with "state", "code" and (when registering) "client_id". overrides replace those
    // parameters (an empty value leaves the key out; a repeated key is sent twice).
    Callback visit(const std::string& authorizeURL, const std::vector<std::pair<std::string, std::string>>& overrides = {},
                   const std::string& method = "GET");
    // The first half of visit(): issues the code and returns the redirect's query ("state=…&code=…")
    // without sending it, for tests that send it their own way.
    std::string authorize(const std::string& authorizeURL);
    // Sends one request to the redirect URI of the last authorization with exactly these parameters.
    Callback callback(const std::vector<std::pair<std::string, std::string>>& params, const std::string& method = "GET");

    nlohmann::json idClaims(const std::string& clientID, const std::string& nonce) const;
    static std::string signIDToken(const nlohmann::json& claims, const std::string& alg = "RS256",
                                   const std::string& kid = "k1");
    // A token answer as the endpoint gives it, with an ID token for these claims (none when null).
    nlohmann::json tokenAnswer(const nlohmann::json& claims) const;

    // Revocation: the statuses answered in turn (200 once the list is used up), and the endpoint that
    // discovery announces.
    void planRevocation(std::vector<int> statuses);
    void setRevocationEndpoint(std::string url);
    std::vector<std::chrono::steady_clock::time_point> revocationTimes() const;

private:
    // The redirect's parameters for this authorization URL, with its code issued.
    std::vector<std::pair<std::string, std::string>> redirectParams(
        const std::string& authorizeURL, const std::vector<std::pair<std::string, std::string>>& overrides);
    static std::string queryOf(const std::vector<std::pair<std::string, std::string>>& params);
    void dispatch(const httplib::Request& req, httplib::Response& res);

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex m_;
    std::map<std::string, Handler> routes_;
    std::vector<Seen> seen_;

    struct Pending {
        std::string clientID, nonce, challenge, redirect;
    };
    Identity identity_;
    Params lastAuthorization_;
    std::map<std::string, Pending> codes_;
    int nextCode_ = 1;
    std::vector<int> revocationPlan_;
    std::string revocationEndpoint_;
    std::vector<std::chrono::steady_clock::time_point> revocationTimes_;
};

}  // namespace tavrick::test
