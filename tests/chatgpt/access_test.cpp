// Token refresh on demand, and sign-out with remote revocation.
#include <thread>

#include "core/timefmt.h"
#include "fixtures.h"

namespace tavrick::chatgpt {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using test::FakeOpenAI;

// 24 * 365 * 56 hours are 56 years of 365 days, leap days not counted. Clients that get this as
// their clock see no time pass, so an expiry given relative to it is exact and a one-second
// boundary can be tested without a race.
const core::TimePoint kNow = core::TimePoint{} + std::chrono::hours(24 * 365 * 56);  // a fixed instant

// Each test writes the stored document directly, calls the client, then compares the result with
// what is now stored and with the requests the server recorded. GoogleTest builds a new fixture
// for each test, so request counts start at zero.
struct AccessTest : ::testing::Test {
    FakeOpenAI server;
    test::TempDir tmp;
    std::unique_ptr<Client> client;

    void SetUp() override {
        Config cfg = configFor(server);
        cfg.clock = [] { return kNow; };
        client = newClient(tmp.path(), cfg);
    }
    void seedActive(credential c) {
        state doc;
        doc.HostID = "urn:uuid:h";
        // The ID has to be read before the move on the next line, which may leave c empty.
        doc.Active = c.ID;
        doc.Accounts.push_back(std::move(c));
        seed(*client, doc);
    }
    void refreshAnswers(int status, std::string body) {
        // The handler runs after this function has returned, so status and body are captured by
        // value. A test may call this again to change the answer for its later steps.
        server.on("POST", "/api/accounts/oauth/token", [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    // Counts since the start of the test, so later expectations include the requests of earlier
    // steps.
    std::size_t tokenRequests() { return server.requests("/api/accounts/oauth/token").size(); }
};

// Pins both sides of the margin: a token with 61 seconds left is handed out as it is, one with
// exactly 60 seconds left is refreshed first.
TEST_F(AccessTest, RefreshMargin) {
    seedActive(signedIn("ACC1", 61s, kNow));
    EXPECT_EQ(client->Access(bg()).value(), "access-ACC1");
    EXPECT_EQ(tokenRequests(), 0u);

    seedActive(signedIn("ACC1", 60s, kNow));
    auto token = client->Access(bg());
    ASSERT_EQ(message(token), "OK");
    EXPECT_EQ(*token, "at-refreshed");
    auto form = server.requests("/api/accounts/oauth/token").at(0);
    EXPECT_EQ(form.header("content-type"), "application/x-www-form-urlencoded");
    // The body is compared as one string, so the order of the fields matters. The resource is a
    // URL and must arrive percent-encoded, for example ":" as "%3A".
    EXPECT_EQ(form.body, "client_id=client-ACC1&grant_type=refresh_token&refresh_token=refresh-ACC1&resource=" +
                             httplib::detail::encode_query_param(server.api()));
    credential c = stored(*client).Accounts.at(0);
    EXPECT_EQ(c.AccessToken, "at-refreshed");
    EXPECT_EQ(c.RefreshToken, "rt-rotated");
    // The new expiry counts from the injected clock, which is why it can be compared exactly.
    EXPECT_EQ(c.ExpiresAt, kNow + 3600s);
    EXPECT_EQ(c.IDToken, "idtoken-ACC1");  // not in the answer: kept

    // Now valid for an hour: served from storage.
    EXPECT_EQ(client->Access(bg()).value(), "at-refreshed");
    EXPECT_EQ(tokenRequests(), 1u);
}

TEST_F(AccessTest, ExpiryLongAgoOrFarAhead) {
    // The stored document may come from elsewhere: any time the reader accepts compares soundly.
    auto at = [](const char* text) { return core::parseInstant(text).value(); };
    credential ancient = signedIn("ACC1", 0s, kNow);
    // A signed 64-bit count of nanoseconds spans about 292 years. Counted from 1970, kNow lies
    // near the end of 2025, some 325 years after this date, so a remaining lifetime obtained by
    // subtraction in that unit would overflow.
    ancient.ExpiresAt = at("1700-01-01T00:00:00Z");
    seedActive(ancient);
    EXPECT_EQ(client->Access(bg()).value(), "at-refreshed");
    EXPECT_EQ(tokenRequests(), 1u);

    credential distant = signedIn("ACC1", 0s, kNow);
    distant.ExpiresAt = at("2261-12-31T23:59:59Z");
    seedActive(distant);
    EXPECT_EQ(client->Access(bg()).value(), "access-ACC1");
    // Still the one request made for the ancient expiry; the distant one added none.
    EXPECT_EQ(tokenRequests(), 1u);
}

// Apart from the first call, which finds no account, each case spoils a single property of a
// signed-in credential, so the message can be tied to it. A missing access token reads the same as
// having no account.
TEST_F(AccessTest, RefusalsBeforeAnyRequest) {
    EXPECT_EQ(message(client->Access(bg())), "sign in with ChatGPT to continue");

    credential noToken = signedIn("ACC1", 3600s, kNow);
    noToken.AccessToken.clear();
    seedActive(noToken);
    EXPECT_EQ(message(client->Access(bg())), "sign in with ChatGPT to continue");

    credential noPlan = signedIn("ACC1", 3600s, kNow);
    noPlan.PlanEnabled = false;
    seedActive(noPlan);
    EXPECT_EQ(message(client->Access(bg())), "ChatGPT plan usage is not authorized");

    credential expired = signedIn("ACC1", -10s, kNow);
    expired.RefreshToken.clear();
    seedActive(expired);
    EXPECT_EQ(message(client->Access(bg())), "sign in with ChatGPT again");
    // With no refresh token to try, the account stays exactly as stored, unlike after a refusal by
    // the server, which clears the tokens.
    EXPECT_EQ(stored(*client).Accounts.at(0), expired);
    EXPECT_EQ(tokenRequests(), 0u);
}

TEST_F(AccessTest, DeadRefreshTokensAreCleared) {
    for (const char* code : {"invalid_grant", "invalid_refresh_token", "token_expired", "refresh_token_expired",
                             "refresh_token_invalidated", "refresh_token_reused"}) {
        // Seeded anew in every round, because the round before has cleared the tokens. 30 seconds
        // left is inside the 60-second margin, so Access has to refresh even though the token has
        // not expired.
        seedActive(signedIn("ACC1", 30s, kNow));
        server.on("POST", "/api/accounts/oauth/token", [code](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_header("x-request-id", "req_r");
            res.set_content(nlohmann::json{{"error", {{"code", code}}}}.dump(), "application/json");
        });
        auto r = client->Access(bg());
        EXPECT_EQ(message(r), std::string("OpenAI: ") + code + " (HTTP 401, request req_r)");
        ASSERT_FALSE(r.ok());
        ASSERT_NE(r.error().service(), nullptr);
        credential c = stored(*client).Accounts.at(0);
        EXPECT_EQ(c.AccessToken, "") << code;
        EXPECT_EQ(c.RefreshToken, "") << code;
        EXPECT_FALSE(c.PlanEnabled);
        EXPECT_FALSE(c.ExpiresAt.has_value());
        // The subject must survive: Profiles leaves out accounts without one, so clearing it would
        // drop the account from the list.
        EXPECT_EQ(c.Subject, "user-ACC1");
        EXPECT_EQ(stored(*client).Active, "ACC1");  // active, but signed out
        // The refusal now comes from the cleared access token, so the service's error is reported
        // only once.
        EXPECT_EQ(message(client->Access(bg())), "sign in with ChatGPT to continue");
    }
}

TEST_F(AccessTest, OtherRefreshFailuresKeepTheTokens) {
    credential c = signedIn("ACC1", 30s, kNow);
    seedActive(c);
    // Here "error" is a plain string, while the dead-token answers use an object with a "code";
    // the message shows the code in both forms.
    refreshAnswers(500, R"({"error":"server_error"})");
    EXPECT_EQ(message(client->Access(bg())), "OpenAI: server_error (HTTP 500, request request_failed)");
    EXPECT_EQ(stored(*client).Accounts.at(0), c);
    EXPECT_FALSE(client->Access(bg()).ok());
    EXPECT_EQ(tokenRequests(), 2u);  // tried again

    // Status 200 alone is not enough: an answer with a lifetime of zero is refused and nothing
    // from it is stored.
    refreshAnswers(200, R"({"access_token":"x","expires_in":0,"token_type":"Bearer"})");
    EXPECT_EQ(message(client->Access(bg())), "incomplete token response");
    EXPECT_EQ(stored(*client).Accounts.at(0), c);

    Config cfg = configFor(server);
    cfg.clock = [] { return kNow; };
    cfg.issuer = "http://127.0.0.1:1";  // nobody listens
    // Shares the folder, and so the stored document, with client; that is why the check through
    // client shows what this one left behind.
    auto offline = newClient(tmp.path(), cfg);
    EXPECT_EQ(message(offline->Access(bg())), "OAuth token request failed");
    EXPECT_EQ(stored(*client).Accounts.at(0), c);
}

// Access can fail and still have written: the refreshed tokens are kept although the narrower
// scope takes the plan away. The lower-case "bearer" is accepted as well.
TEST_F(AccessTest, RefreshThatLosesThePlanStoresTheNewTokens) {
    seedActive(signedIn("ACC1", 30s, kNow));
    refreshAnswers(200, R"({"access_token":"at-new","expires_in":600,"token_type":"bearer","scope":"openid email"})");
    EXPECT_EQ(message(client->Access(bg())), "ChatGPT plan usage is not authorized");
    credential c = stored(*client).Accounts.at(0);
    EXPECT_EQ(c.AccessToken, "at-new");
    EXPECT_EQ(c.RefreshToken, "refresh-ACC1");  // none in the answer: kept
    EXPECT_EQ(c.Scope, "openid email");
    EXPECT_FALSE(c.PlanEnabled);
    EXPECT_EQ(client->Profiles(bg())->profiles.at(0).PlanEnabled, false);
}

// Local sign-out must happen whatever becomes of the remote revocation; the outcome of the
// revocation only changes the message.
struct SignOutTest : AccessTest {
    const std::string kLocalOnly =
        "signed out locally; remote revocation was not confirmed; disconnect Tavrick in ChatGPT settings";

    // Unlike a dead refresh token, which leaves the account active, signing out also clears
    // Active. The account itself stays, with its subject, so it can still be listed.
    void expectSignedOut() {
        state doc = stored(*client);
        EXPECT_EQ(doc.Active, "");
        ASSERT_EQ(doc.Accounts.size(), 1u);
        EXPECT_EQ(doc.Accounts[0].AccessToken, "");
        EXPECT_EQ(doc.Accounts[0].RefreshToken, "");
        EXPECT_EQ(doc.Accounts[0].Subject, "user-ACC1");
        auto list = client->Profiles(bg());
        EXPECT_EQ(list->profiles.size(), 1u);  // still listed
        EXPECT_EQ(list->active, "");
    }
};

TEST_F(SignOutTest, RevokesThenSignsOutLocally) {
    seedActive(signedIn("ACC1", 3600s, kNow));
    ASSERT_EQ(message(client->SignOut(bg())), "OK");
    auto discovery = server.requests("/.well-known/openid-configuration").at(0);
    EXPECT_EQ(discovery.header("user-agent"), "Tavrick/0.2.0");
    EXPECT_EQ(discovery.header("accept"), "application/json");
    EXPECT_FALSE(discovery.hasHeader("authorization"));
    auto revoke = server.requests("/oauth/revoke").at(0);
    EXPECT_EQ(revoke.header("content-type"), "application/x-www-form-urlencoded");
    // The refresh token is the one sent for revocation, not the access token.
    EXPECT_EQ(revoke.body, "client_id=client-ACC1&token=refresh-ACC1&token_type_hint=refresh_token");
    expectSignedOut();

    // Nothing active: nothing to do, nothing saved.
    std::size_t before = server.requests().size();
    EXPECT_EQ(message(client->SignOut(bg())), "OK");
    EXPECT_EQ(server.requests().size(), before);
}

// An access token alone causes no traffic, not even discovery, and the result is a plain OK rather
// than the local-only message.
TEST_F(SignOutTest, WithoutRefreshTokenNoRequest) {
    credential c = signedIn("ACC1", 3600s, kNow);
    c.RefreshToken.clear();
    seedActive(c);
    EXPECT_EQ(message(client->SignOut(bg())), "OK");
    EXPECT_TRUE(server.requests().empty());
    expectSignedOut();
}

TEST_F(SignOutTest, RetriesWithGrowingWaits) {
    seedActive(signedIn("ACC1", 3600s, kNow));
    // One status per attempt: two failures, then success, with waits of at least 250 ms and 500 ms
    // between them. Only lower bounds are checked, since a busy machine can stretch a wait.
    server.planRevocation({503, 503, 200});
    ASSERT_EQ(message(client->SignOut(bg())), "OK");
    auto times = server.revocationTimes();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[1] - times[0], 250ms);
    EXPECT_GE(times[2] - times[1], 500ms);
    expectSignedOut();
}

TEST_F(SignOutTest, UnconfirmedRevocationStillSignsOutLocally) {
    // The order of the cases matters: a changed endpoint or discovery handler stays in place for
    // the cases after it, so those that need a working revocation come first.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Revocation requests only; discovery is not counted. A 400 ends the attempts at once,
        // while 503, 429 and 500 are retried up to three attempts in all. Zero means the token was
        // never sent to the endpoint.
        std::size_t attempts;
    } cases[] = {
        {"400 fails at once", [&] { server.planRevocation({400}); }, 1},
        {"three failures", [&] { server.planRevocation({503, 429, 500}); }, 3},
        {"endpoint on another host",
         [&] { server.setRevocationEndpoint("http://localhost:" + std::to_string(server.port()) + "/oauth/revoke"); }, 0},
        {"endpoint with another scheme",
         [&] { server.setRevocationEndpoint("https://127.0.0.1:" + std::to_string(server.port()) + "/oauth/revoke"); }, 0},
        {"discovery refused",
         [&] {
             server.on("GET", "/.well-known/openid-configuration", [](const httplib::Request&, httplib::Response& res) {
                 res.status = 500;
             });
         },
         0},
        {"no endpoint announced",
         [&] {
             server.on("GET", "/.well-known/openid-configuration", [](const httplib::Request&, httplib::Response& res) {
                 res.set_content("{}", "application/json");
             });
         },
         0},
    };
    for (const auto& c : cases) {
        seedActive(signedIn("ACC1", 3600s, kNow));
        // The server's list grows over all cases, so each case is measured by the difference.
        std::size_t before = server.revocationTimes().size();
        c.arrange();
        EXPECT_EQ(message(client->SignOut(bg())), kLocalOnly) << c.name;
        EXPECT_EQ(server.revocationTimes().size() - before, c.attempts) << c.name;
        expectSignedOut();
    }
}

TEST_F(SignOutTest, CancellationDuringTheWaitStopsRetrying) {
    // A wait between attempts far longer than the test's bound: a sleep that ignores the cancellation
    // shows as a minute, one that ends at once as a moment.
    Config cfg = configFor(server);
    cfg.clock = [] { return kNow; };
    cfg.revokeBackoff = 60s;
    client = newClient(tmp.path(), cfg);
    seedActive(signedIn("ACC1", 3600s, kNow));
    // More failures are planned than should be used, so a client that kept retrying would show up
    // in the count.
    server.planRevocation({503, 503, 503});
    auto [ctx, cancel] = core::Context::withCancel(bg());
    std::thread t([&, cancel = cancel] {
        // Cancels once the first attempt was answered, i.e. during the wait.
        for (int i = 0; i < 1000 && server.revocationTimes().empty(); ++i) std::this_thread::sleep_for(10ms);
        // Gives the client time to read the 503 and enter its wait. The polling above ends after
        // about 10 seconds at the latest, well within the 20-second bound below.
        std::this_thread::sleep_for(50ms);
        cancel();
    });
    auto start = std::chrono::steady_clock::now();
    // The cancelled context stops only the remote part: the tokens must still be cleared and
    // saved, as the last check shows.
    EXPECT_EQ(message(client->SignOut(ctx)), kLocalOnly);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    t.join();
    EXPECT_EQ(server.revocationTimes().size(), 1u);
    expectSignedOut();
}

TEST_F(SignOutTest, NoActiveAccountSavesNothing) {
    auto vault = std::make_shared<MemoryVault>();
    Config cfg = configFor(server);
    cfg.vault = vault;
    auto c = newClient(tmp.file("mem"), cfg);
    state doc;
    doc.Accounts.push_back(signedIn("ACC1", 3600s));  // stored, not active
    seed(*c, doc);
    std::string before = vault->text;
    // Taken after seeding, which saves too. The counter also reveals a save that writes identical
    // text, as Acknowledge does without an active account; SignOut must skip the save altogether.
    int saves = vault->saves;
    EXPECT_EQ(message(c->SignOut(bg())), "OK");
    EXPECT_EQ(vault->saves, saves);
    EXPECT_EQ(vault->text, before);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SignOutTest, SaveFailure) {
    auto vault = std::make_shared<MemoryVault>();
    Config cfg = configFor(server);
    cfg.vault = vault;
    auto c = newClient(tmp.file("mem"), cfg);
    state doc;
    doc.Accounts.push_back(signedIn("ACC1", 3600s));
    doc.Active = "ACC1";
    seed(*c, doc);
    // Set only after seeding, which needs a working save.
    vault->failSave = true;
    EXPECT_EQ(message(c->SignOut(bg())), "could not save credentials");
}

}  // namespace
}  // namespace tavrick::chatgpt
