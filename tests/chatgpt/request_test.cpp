// Requests to the OpenAI API over real HTTP, and the service errors read from refused answers.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "fixtures.h"

namespace tavrick::chatgpt {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using test::FakeOpenAI;

// Sends requests to a fake service over real HTTP and checks what the client puts on the wire and
// which error it reports when an answer is refused, the request cannot be built, the connection
// fails, or time runs out. Each test gets its own server, directory and client. A test scripts the
// service through answer or server.on, calls Models or the lower-level request, then compares the
// error message or the request the server recorded. The later tests add threads to cancel
// transfers while they run or just as they end.
struct RequestTest : ::testing::Test {
    FakeOpenAI server;
    test::TempDir tmp;
    // Built from tmp and server, so it must be declared after them; it is also destroyed before
    // them.
    std::unique_ptr<Client> client = newClient(tmp.path(), configFor(server));

    void answer(const std::string& path, int status, std::string body,
                std::vector<std::pair<std::string, std::string>> headers = {}) {
        // The handler is called after answer has returned, so it holds copies of the status, body
        // and headers.
        server.on("GET", path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            for (const auto& [k, v] : headers) res.set_header(k, v);
            res.set_content(body, "application/json");
        });
    }
};

TEST_F(RequestTest, ServiceErrorsFromRefusedAnswers) {
    // Two codes on either side of the 120-character limit. The three replacements below keep the
    // length and put a hyphen, an underscore and a digit among the accepted characters.
    std::string code120(120, 'a'), code121(121, 'a');
    code120[5] = '-';
    code120[6] = '_';
    code120[7] = '9';
    struct Case {
        const char* name;
        int status;
        // The body padded with 70000 characters passes 65536 bytes, so the part that is read stops
        // inside the pad string and is no longer JSON; the error code ahead of the pad is lost
        // with it.
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // The message has the form code (HTTP status, request id). A code or id that is absent or
        // not acceptable reads request_failed, each on its own: a usable code can stand beside a
        // replaced id.
        std::string want;
    } cases[] = {
        {"text code, no id", 400, R"({"error":"invalid_grant"})", {}, "OpenAI: invalid_grant (HTTP 400, request request_failed)"},
        {"object code", 429, R"({"error":{"code":"rate_limit_exceeded","message":"slow"}})", {{"x-request-id", "req_1"}},
         "OpenAI: rate_limit_exceeded (HTTP 429, request req_1)"},
        {"120 characters kept", 400, R"({"error":{"code":")" + code120 + R"("}})", {},
         "OpenAI: " + code120 + " (HTTP 400, request request_failed)"},
        {"121 characters replaced", 400, R"({"error":{"code":")" + code121 + R"("}})", {},
         "OpenAI: request_failed (HTTP 400, request request_failed)"},
        {"unsafe characters", 403, R"({"error":"bad code<script>"})", {{"x-request-id", "id with spaces"}},
         "OpenAI: request_failed (HTTP 403, request request_failed)"},
        {"not JSON", 502, "<html>bad gateway</html>", {}, "OpenAI: request_failed (HTTP 502, request request_failed)"},
        {"null error", 500, R"({"error":null})", {}, "OpenAI: request_failed (HTTP 500, request request_failed)"},
        {"only openai-request-id", 401, R"({"error":"expired"})", {{"openai-request-id", "oai_7"}},
         "OpenAI: expired (HTTP 401, request oai_7)"},
        {"x-request-id first", 401, R"({"error":"expired"})", {{"openai-request-id", "oai_7"}, {"x-request-id", "x_8"}},
         "OpenAI: expired (HTTP 401, request x_8)"},
        {"cut at 64 KiB", 400, R"({"error":"too_long","pad":")" + std::string(70000, 'p') + R"("})", {},
         "OpenAI: request_failed (HTTP 400, request request_failed)"},
        {"redirect not followed", 302, R"({"error":"moved"})", {{"Location", "/v1/elsewhere"}},
         "OpenAI: moved (HTTP 302, request request_failed)"},
    };
    for (const auto& c : cases) {
        // Each round replaces the previous answer on the same path.
        answer("/v1/models", c.status, c.body, c.headers);
        auto r = client->Models(bg(), "tok");
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().message(), c.want) << c.name;
        // An assertion that stops the test, since the next line dereferences the pointer.
        ASSERT_NE(r.error().service(), nullptr) << c.name;
        EXPECT_EQ(r.error().service()->status, c.status) << c.name;
    }
    // Following the 302 row's Location would have left a request here.
    EXPECT_TRUE(server.requests("/v1/elsewhere").empty());
}

TEST_F(RequestTest, ProgramHeaders) {
    ASSERT_TRUE(client->Models(bg(), "tok-1").ok());
    auto seen = server.requests("/v1/models").back();
    EXPECT_EQ(seen.header("user-agent"), "Tavrick/0.2.0");
    EXPECT_EQ(seen.header("accept"), "application/json");
    EXPECT_EQ(seen.header("authorization"), "Bearer tok-1");
    // A GET without a body names no content type.
    EXPECT_FALSE(seen.hasHeader("content-type"));

    // An empty token leaves the authorization header out instead of sending a bare "Bearer".
    auto r = client->request(bg(), "GET", server.api() + "/models", "");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(server.requests("/v1/models").back().hasHeader("authorization"));

    r = client->request(bg(), "POST", server.api() + "/responses", "tok-2", "{}");
    ASSERT_TRUE(r.ok());
    seen = server.requests("/v1/responses").back();
    EXPECT_EQ(seen.header("accept"), "text/event-stream");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("authorization"), "Bearer tok-2");
    EXPECT_EQ(seen.body, "{}");
}

TEST_F(RequestTest, BuildAndTransportFailures) {
    EXPECT_EQ(message(client->request(bg(), "GET", "not a url", "")), "invalid request");
    EXPECT_EQ(message(client->request(bg(), "GET", "file:///etc/passwd", "")), "invalid request");
    // A line break in the token would end its header and start another, so the request is refused
    // before it is sent.
    EXPECT_EQ(message(client->request(bg(), "GET", server.api() + "/models", "tok\r\nX-Evil: 1")), "invalid request");

    // A port nobody listens on.
    int closed;
    {
        // Borrows a port the system had free; the server stops at the end of the block and only
        // the number is kept.
        FakeOpenAI gone;
        closed = gone.port();
    }
    EXPECT_EQ(message(client->request(bg(), "GET", "http://127.0.0.1:" + std::to_string(closed) + "/v1/models", "")),
              "OpenAI network request failed");

    // Cancelled before the call, so the error names the cancellation and not a network failure.
    auto [ctx, cancel] = core::Context::withCancel(bg());
    cancel();
    EXPECT_EQ(message(client->request(ctx, "GET", server.api() + "/models", "")), "context canceled");
}

TEST_F(RequestTest, CancellationInterruptsATransferAtOnce) {
    // The answer is held until the test ends (a minute at most): a transfer that ignores the cancellation
    // shows as a minute, far from the moment a working one takes. The handlers outlive this body until the
    // server stops, so they share the gate.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        // The handler sets arrived and the test sets release, both under m.
        bool arrived = false, release = false;
    };
    auto gate = std::make_shared<Gate>();
    server.on("GET", "/v1/models", [gate](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(gate->m);
        gate->arrived = true;
        gate->cv.notify_all();
        // Waiting gives up the mutex, which lets the cancelling thread see arrived and the test
        // set release.
        gate->cv.wait_for(lock, 60s, [&] { return gate->release; });
        res.set_content("{}", "application/json");
    });
    auto [ctx, cancel] = core::Context::withCancel(bg());
    std::thread t([gate, cancel = cancel] {
        std::unique_lock lock(gate->m);
        // The predicate is tested before waiting, so an arrival announced earlier is not missed.
        // Cancelling only after it makes sure that the transfer is under way.
        gate->cv.wait_for(lock, 60s, [&] { return gate->arrived; });
        cancel();
    });
    auto start = std::chrono::steady_clock::now();
    auto r = client->Models(ctx, "tok");
    auto took = std::chrono::steady_clock::now() - start;
    // Joined before the checks; a thread still joinable when destroyed would end the program.
    t.join();
    EXPECT_EQ(message(r), "context canceled");
    // Well above a prompt return, well below the 60 s the handler would hold the answer.
    EXPECT_LT(took, 20s);

    // The handler still holds its answers, so the 100 ms deadline passes first and gives its own
    // message, distinct from a cancellation.
    auto [timed, cancelTimed] = core::Context::withTimeout(bg(), 100ms);
    EXPECT_EQ(message(client->Models(timed, "tok")), "context deadline exceeded");
    // Without the release, the handlers could hold the server's shutdown for the rest of their
    // minute. The lock is dropped when this body ends, before the fixture's server is destroyed.
    std::lock_guard lock(gate->m);
    gate->release = true;
    gate->cv.notify_all();
}

TEST_F(RequestTest, CancelsRacingFinishedTransfers) {
    // Transfers that end, and free their handles, just as their context is cancelled: the cancellation's
    // wake-up must never reach a transfer that is gone.
    // For a while, and at least some rounds however slow the machine is.
    auto until = std::chrono::steady_clock::now() + 800ms;
    for (int rounds = 0; rounds < 20 || std::chrono::steady_clock::now() < until; ++rounds) {
        auto [ctx, cancel] = core::Context::withCancel(bg());
        // Nothing orders this thread against the request, so the cancellation may land before,
        // during or after the transfer. Either result is accepted.
        std::thread canceller([cancel = cancel] { cancel(); });
        // Reading the answer lets the transfer finish, and r is gone at the end of this statement,
        // possibly before the cancellation runs.
        if (auto r = client->request(ctx, "GET", server.api() + "/models", "")) {
            (void)http::readUpTo(**r, 1 << 20);
        }
        canceller.join();
    }
}

TEST_F(RequestTest, TotalTimeOutCoversTheWholeRequest) {
    Config cfg = configFor(server);
    cfg.httpTimeout = 200ms;
    // A directory of its own keeps this client apart from the fixture's.
    auto quick = newClient(tmp.file("quick"), cfg);
    server.on("GET", "/v1/models", [](const httplib::Request&, httplib::Response& res) {
        // Five times the client's 200 ms limit, with nothing sent meanwhile.
        std::this_thread::sleep_for(1s);
        res.set_content("{}", "application/json");
    });
    // The client's own limit reads as a network failure, whereas a context's deadline is reported
    // as "context deadline exceeded".
    EXPECT_EQ(message(quick->Models(bg(), "tok")), "OpenAI network request failed");
}

}  // namespace
}  // namespace tavrick::chatgpt
