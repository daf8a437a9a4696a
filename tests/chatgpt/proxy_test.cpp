// Requests through a tunnelling proxy: the service's answer is read, never the proxy's own.
#include "fixtures.h"
#include "support/connect_proxy.h"

namespace tavrick::chatgpt {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using test::FakeOpenAI;

// Runs the client against a fake service with a CONNECT proxy in between and checks that status,
// headers and error codes come from the service. SetUp builds the client and stores one account,
// refuse scripts an error answer on the service, and expectTunnelled closes each test by matching
// the proxy's targets with the requests served. The fixed instant, 490560 hours past the clock's
// epoch, serves both the client's clock and the stored tokens, so real time never ages an account.
const core::TimePoint kNow = core::TimePoint{} + std::chrono::hours(24 * 365 * 56);

struct ProxyTest : ::testing::Test {
    FakeOpenAI server;
    test::ConnectProxy proxy;
    test::TempDir tmp;
    // Declared last, so it is destroyed first, while the directory and both servers still exist.
    std::unique_ptr<Client> client;

    void SetUp() override {
        Config cfg = configFor(server);
        cfg.proxy = proxy.url();
        cfg.clock = [] { return kNow; };
        client = newClient(tmp.path(), cfg);
        state doc;
        doc.Accounts.push_back(signedIn("ACC1", 3600s, kNow));
        doc.Active = "ACC1";
        seed(*client, doc);
    }
    void refuse(const std::string& method, const std::string& path, int status, const std::string& code,
                const std::string& requestID) {
        // The handler runs after refuse has returned, so it captures copies. The code "not_here"
        // becomes the body {"error":{"code":"not_here"}}.
        server.on(method, path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("x-request-id", requestID);
            res.set_content(nlohmann::json{{"error", {{"code", code}}}}.dump(), "application/json");
        });
    }
    // Every request so far went through the proxy to the fake server.
    void expectTunnelled() {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        auto targets = proxy.targets();
        ASSERT_FALSE(targets.empty());
        for (const auto& t : targets) EXPECT_EQ(t, "127.0.0.1:" + std::to_string(server.port()));
        // One tunnel for each request: a request sent around the proxy would leave fewer targets
        // than requests.
        EXPECT_EQ(targets.size(), server.requests().size());
    }
};

TEST_F(ProxyTest, StatusAndHeadersAreTheServices) {
    refuse("GET", "/v1/models", 404, "not_here", "req_404");
    http::Client direct(5s, proxy.url());
    auto r = direct.send(bg(), {"GET", server.api() + "/models", {}, std::nullopt});
    ASSERT_EQ(message(r), "OK");
    // A proxy accepts CONNECT with a 2xx status of its own, so 404 can only be the answer from
    // inside the tunnel.
    EXPECT_EQ((*r)->status(), 404);
    EXPECT_EQ((*r)->header("x-request-id"), "req_404");
    EXPECT_EQ((*r)->header("Proxy-Agent"), "");
    EXPECT_EQ(http::readUpTo(**r, 1000).value(), R"({"error":{"code":"not_here"}})");
    expectTunnelled();
}

TEST_F(ProxyTest, RefusedRefreshClearsDeadTokens) {
    // With 30 s left, Access goes to the token endpoint instead of handing out the stored token.
    credential expiring = signedIn("ACC1", 30s, kNow);
    state doc;
    doc.Accounts.push_back(expiring);
    doc.Active = "ACC1";
    seed(*client, doc);
    refuse("POST", "/api/accounts/oauth/token", 400, "invalid_grant", "req_refresh");
    EXPECT_EQ(message(client->Access(bg())), "OpenAI: invalid_grant (HTTP 400, request req_refresh)");
    // The account stays in the stored document; only its token is emptied.
    EXPECT_EQ(stored(*client).Accounts.at(0).AccessToken, "");
    expectTunnelled();
}

TEST_F(ProxyTest, RefusedCatalogAndGeneration) {
    refuse("GET", "/v1/models", 401, "invalid_token", "req_models");
    EXPECT_EQ(message(client->Models(bg(), "tok")), "OpenAI: invalid_token (HTTP 401, request req_models)");

    // Takes the place of the 401 handler, so the next refusal met is the one from /v1/responses.
    server.on("GET", "/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(FakeOpenAI::defaultCatalog(), "application/json");
    });
    journal::Recap recap;
    recap.Language = "en";
    recap.Sources.push_back({});
    refuse("POST", "/v1/responses", 429, "usage_limit_reached", "req_busy");
    EXPECT_EQ(message(client->Generate(bg(), nullptr, nullptr, recap).status),
              "OpenAI: usage_limit_reached (HTTP 429, request req_busy)");

    // An error inside the stream names the stream answer's request identifier.
    server.on("POST", "/v1/responses", [](const httplib::Request&, httplib::Response& res) {
        // The error event carries no identifier, so the message must take it from this header.
        res.set_header("x-request-id", "req_stream_7");
        FakeOpenAI::stream(res, {FakeOpenAI::delta("a"), R"(data: {"type":"error","code":"server_is_busy"})"
                                                         "\n\n"});
    });
    std::string text;
    // The status is 0 because the HTTP answer itself was accepted and the error came later, as an
    // event.
    EXPECT_EQ(message(client
                          ->Generate(
                              bg(), nullptr, [&](std::string_view d) { text += d; }, recap)
                          .status),
              "OpenAI: server_is_busy (HTTP 0, request req_stream_7)");
    // Text delivered before the error stays with the caller.
    EXPECT_EQ(text, "a");
    expectTunnelled();
}

}  // namespace
}  // namespace tavrick::chatgpt
