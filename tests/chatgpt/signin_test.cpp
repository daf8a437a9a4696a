// Sign-in against the fake authorization server; the test's open-URL hook plays the browser.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "fixtures.h"
#include "raw_http.h"

namespace tavrick::chatgpt {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using test::FakeOpenAI;
using Overrides = std::vector<std::pair<std::string, std::string>>;

// Each test runs a whole sign-in in one process: SignIn hands an authorize URL to an open-URL
// hook, the hook sends the redirect to the client's loopback listener, and the client trades the
// code at the fake server's token endpoint. The hook does its requests before it returns, so the
// listener must already be answering while SignIn is still inside it. Tests then compare SignIn's
// message with the callback answers, the requests the server recorded and the stored state.
// Server, store and recorded answers are shared within a test, so later attempts build on what
// earlier ones left. Members initialize in declaration order, and client needs both server and
// tmp.
struct SignInTest : ::testing::Test {
    FakeOpenAI server;
    test::TempDir tmp;
    std::unique_ptr<Client> client = newClient(tmp.path(), configFor(server));
    std::vector<std::string> urls;
    std::vector<FakeOpenAI::Callback> answers;

    // A browser that authorizes at once, with these changes to the redirect's parameters.
    OpenURL browser(Overrides overrides = {}) {
        // Captures overrides by copy, since the hook runs after browser() has returned. It reports
        // success whatever the listener answered: a refused or failed callback has to show in
        // SignIn's own result or in answers, not as a browser that failed to open.
        return [this, overrides](const std::string& url) {
            urls.push_back(url);
            answers.push_back(server.visit(url, overrides));
            return core::ok();
        };
    }
    // The token endpoint answering with an ID token made from the expected claims, changed by edit.
    void tokenEndpoint(std::function<void(nlohmann::json& claims, nlohmann::json& answer)> edit,
                       std::string alg = "RS256", std::string kid = "k1") {
        // The handler runs long after this call returns, so edit, alg and kid are copied into it.
        // Tests call this repeatedly and count on the newest handler answering.
        server.on("POST", "/api/accounts/oauth/token", [=, this](const httplib::Request& req, httplib::Response& res) {
            auto auth = server.lastAuthorization();
            // Client ID and nonce are taken from the live exchange, so the claims fit the current
            // attempt until edit changes them. A case therefore fails for the one thing it
            // altered.
            nlohmann::json claims = server.idClaims(req.get_param_value("client_id"), auth.find("nonce")->second);
            nlohmann::json answer = server.tokenAnswer(nullptr);
            edit(claims, answer);
            // Gives edit three choices: leave the answer alone and the changed claims get signed,
            // put its own id_token in the answer and it is sent as it is, or set claims to null
            // and the answer goes out with no ID token.
            if (!answer.contains("id_token") && !claims.is_null()) {
                answer["id_token"] = FakeOpenAI::signIDToken(claims, alg, kid);
            }
            res.set_content(answer.dump(), "application/json");
        });
    }
};

// Applied to accepted and refused callbacks alike, because the redirect's URL carries the code and
// state whichever way the listener answers.
void expectSecurityHeaders(const FakeOpenAI::Callback& cb) {
    auto get = [&](const char* k) {
        auto it = cb.headers.find(k);
        // A missing header reads as empty and fails the comparison, instead of dereferencing the
        // end iterator.
        return it == cb.headers.end() ? std::string() : it->second;
    };
    EXPECT_EQ(get("Cache-Control"), "no-store");
    EXPECT_EQ(get("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(get("Content-Security-Policy"), "default-src 'none'");
}

TEST_F(SignInTest, FirstSignInRegistersAClientAndStoresTheAccount) {
    ASSERT_EQ(message(client->SignIn(bg(), "", browser())), "OK");

    ASSERT_EQ(urls.size(), 1u);
    const std::string prefix = server.issuer() + "/api/accounts/authorize?";
    // rfind with position 0 can only match at the very start, so this is a prefix test. It is
    // fatal on failure because the query is cut off by the prefix's length next.
    ASSERT_EQ(urls[0].rfind(prefix, 0), 0u) << urls[0];
    // Keys sorted, values form-encoded with "+" for spaces.
    std::string query = urls[0].substr(prefix.size());
    std::vector<std::string> keys;
    // Splits the raw query by hand to keep the order in which the keys were sent. For
    // "client_id=a&code=b", amp is 11, the key is "client_id" and i moves to 12; the next search
    // finds no "&", so i becomes the query's size and the loop ends.
    for (std::size_t i = 0; i < query.size();) {
        auto amp = query.find('&', i);
        std::string pair = query.substr(i, amp == std::string::npos ? std::string::npos : amp - i);
        keys.push_back(pair.substr(0, pair.find('=')));
        i = amp == std::string::npos ? query.size() : amp + 1;
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_NE(query.find("scope=openid+profile+email+offline_access+resource.invoke+chatgpt.tokens.use.direct"),
              std::string::npos);

    auto q = server.lastAuthorization();
    // The marker tells a parameter that was not sent from one sent with an empty value, which
    // matters for the two that must be absent below.
    auto get = [&](const char* k) { return q.count(k) ? q.find(k)->second : std::string("<absent>"); };
    // A new account has no client ID of its own yet, so this placeholder goes out. The callback
    // brings back the real one, which the token request must then use.
    EXPECT_EQ(get("client_id"), "dynamic_agent_client");
    EXPECT_EQ(get("agent_name_hint"), "Tavrick");
    EXPECT_EQ(get("response_type"), "code");
    EXPECT_EQ(get("resource"), server.api());
    EXPECT_EQ(get("code_challenge_method"), "S256");
    EXPECT_TRUE(std::regex_match(get("redirect_uri"), std::regex(R"(http://127\.0\.0\.1:\d+/auth/callback)")));
    // Each character of this 32-letter alphabet carries 5 bits, so 26 of them hold 130, enough for
    // 128 random bits.
    EXPECT_TRUE(std::regex_match(get("state"), std::regex("[A-Z2-7]{26}")));
    EXPECT_TRUE(std::regex_match(get("nonce"), std::regex("[A-Z2-7]{26}")));
    EXPECT_NE(get("state"), get("nonce"));
    // An S256 challenge is a 32-byte hash: 256 bits at 6 per character need 43 characters without
    // padding.
    EXPECT_TRUE(std::regex_match(get("code_challenge"), std::regex("[A-Za-z0-9_-]{43}")));
    // The fixed 4 and the [89ab] position are the version and variant digits of a random UUID.
    EXPECT_TRUE(std::regex_match(get("ext_agent_host_id"),
                                 std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // Both are left out because a new account has no earlier ID token to hint with and no consent
    // to renew; the reconnect test covers the opposite case.
    EXPECT_EQ(get("id_token_hint"), "<absent>");
    EXPECT_EQ(get("prompt"), "<absent>");

    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].body, "Authorization response received. You can return to Tavrick.\n");
    expectSecurityHeaders(answers[0]);

    auto token = server.requests("/api/accounts/oauth/token").at(0);
    EXPECT_EQ(token.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(token.param("grant_type"), "authorization_code");
    EXPECT_EQ(token.param("client_id"), "app_registered");
    // The exchange has to repeat the redirect URI of the authorize request exactly, including the
    // port picked for this attempt.
    EXPECT_EQ(token.param("redirect_uri"), get("redirect_uri"));
    EXPECT_EQ(token.param("resource"), server.api());
    // 52 characters at 5 bits each give 260 bits, room for 32 random bytes.
    EXPECT_TRUE(std::regex_match(token.param("code_verifier"), std::regex("[A-Z2-7]{52}")));
    EXPECT_TRUE(server.requests("/.well-known/jwks.json").size() == 1);

    state doc = stored(*client);
    // The host ID sent to the server must be the one stored, or the next sign-in would present
    // itself as another host.
    EXPECT_EQ(doc.HostID, get("ext_agent_host_id"));
    ASSERT_EQ(doc.Accounts.size(), 1u);
    const credential& c = doc.Accounts[0];
    EXPECT_TRUE(std::regex_match(c.ID, std::regex("[A-Z2-7]{26}")));
    EXPECT_EQ(doc.Active, c.ID);
    EXPECT_EQ(c.ClientID, "app_registered");
    EXPECT_EQ(c.Subject, "user-1");
    EXPECT_EQ(c.Email, "dev@example.com");
    EXPECT_EQ(c.AccessToken, "at-signed-in");
    EXPECT_EQ(c.RefreshToken, "rt-signed-in");
    EXPECT_FALSE(c.IDToken.empty());
    EXPECT_TRUE(c.PlanEnabled);
    ASSERT_TRUE(c.ExpiresAt.has_value());
    // The stored expiry is an absolute time, so it is compared with the clock: 3590 seconds ahead
    // passes, 3560 does not. The margin absorbs the time the test itself takes.
    EXPECT_NEAR(std::chrono::duration<double>(*c.ExpiresAt - core::now()).count(), 3600, 30);

    auto list = client->Profiles(bg());
    ASSERT_EQ(list->profiles.size(), 1u);
    EXPECT_EQ(list->active, c.ID);
    EXPECT_TRUE(list->welcome);

    // Nothing of a token lands in the configuration folder: only the empty lock file is there.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) files.push_back(e.path().filename());
    // Comparing the whole list makes any additional file fail the test, not just one with an
    // expected name.
    EXPECT_EQ(files, std::vector<std::string>{"oauth.lock"});
    EXPECT_EQ(std::filesystem::file_size(tmp.file("oauth.lock")), 0u);
}

TEST_F(SignInTest, CallbackRequestsAreCheckedWhileTheAttemptWaits) {
    std::vector<FakeOpenAI::Callback> bad;
    // All these callbacks hit one waiting attempt. The answers are collected here and checked
    // after SignIn returns, so one wrong answer does not cut the sequence short.
    auto s = client->SignIn(bg(), "", [&](const std::string& url) {
        auto q = FakeOpenAI::parseQuery(url);
        std::string good = q.find("state")->second;
        // Register the authorization (and its code) without calling back yet: visit with a wrong state.
        bad.push_back(server.visit(url, {{"state", "WRONG"}}));
        // The following requests vary one thing at a time: state missing, sent twice, one
        // character too long, cut to half, empty, and finally correct but sent by POST. The long
        // and halved ones catch a comparison that stops at the shorter length. None of them may
        // end the attempt or use up its single callback.
        bad.push_back(server.callback({{"code", "x"}}));
        bad.push_back(server.callback({{"state", good}, {"state", good}, {"code", "x"}}));
        bad.push_back(server.callback({{"state", good + "A"}, {"code", "x"}}));
        bad.push_back(server.callback({{"state", good.substr(0, 13)}, {"code", "x"}}));
        bad.push_back(server.callback({{"state", ""}, {"code", "x"}}));
        bad.push_back(server.callback({{"state", good}, {"code", "x"}}, "POST"));
        answers.push_back(server.visit(url));
        // The attempt already has its callback here, yet the hook has not returned. The listener
        // must go on answering so that a repeated redirect gets a clear 409 rather than a dropped
        // connection.
        answers.push_back(server.visit(url));
        return core::ok();
    });
    EXPECT_EQ(message(s), "OK");
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const auto& cb = bad[i];
        EXPECT_EQ(cb.status, 400) << i;
        EXPECT_EQ(cb.body, "Invalid authorization callback\n");
        expectSecurityHeaders(cb);
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[1].status, 409);
    EXPECT_EQ(answers[1].body, "Authorization callback already received\n");
    expectSecurityHeaders(answers[1]);
    // The first valid callback's code was the one exchanged.
    EXPECT_EQ(server.requests("/api/accounts/oauth/token").size(), 1u);
}

TEST_F(SignInTest, CallbackOutcomes) {
    struct Case {
        const char* name;
        Overrides overrides;
        std::string want;
    } cases[] = {
        {"declined", {{"error", "access_denied"}, {"code", ""}}, "authorization declined or cancelled"},
        {"no client ID", {{"client_id", ""}}, "registration did not return a client ID"},
        {"placeholder back", {{"client_id", "dynamic_agent_client"}}, "registration did not return a client ID"},
        {"no code", {{"code", ""}}, "authorization code missing"},
        {"unknown code", {{"code", "forged"}}, "OpenAI: invalid_grant (HTTP 400, request request_failed)"},
    };
    // The cases share one store, so their order counts. Those about a missing registration must
    // run while no client ID is stored; once one is, it is sent in place of the placeholder and a
    // different one in the callback gives another error.
    for (const auto& c : cases) {
        // Emptied for each case so that the size check below proves this attempt got exactly one
        // callback answer.
        answers.clear();
        EXPECT_EQ(message(client->SignIn(bg(), "", browser(c.overrides))), c.want) << c.name;
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, 200) << c.name;
        // The page only confirms that the response arrived. Whether the sign-in worked is known
        // after the token exchange, so even a declined authorization gets this text and the reason
        // comes from SignIn.
        EXPECT_EQ(answers[0].body, "Authorization response received. You can return to Tavrick.\n") << c.name;
        expectSecurityHeaders(answers[0]);
    }
    // What failed attempts leave: the host ID, and the registered-but-unfinished account, unlisted.
    state doc = stored(*client);
    EXPECT_FALSE(doc.HostID.empty());
    // Five failed attempts leave one account, not five, because an unfinished one is picked up
    // again by the next new sign-in.
    ASSERT_EQ(doc.Accounts.size(), 1u);
    EXPECT_EQ(doc.Accounts[0].ClientID, "app_registered");
    EXPECT_EQ(doc.Accounts[0].Subject, "");
    EXPECT_EQ(doc.Active, "");
    // An account without a subject has no known user yet, so it is kept in the store but not
    // offered as a profile.
    EXPECT_TRUE(client->Profiles(bg())->profiles.empty());

    // The next sign-in reuses that account and its client ID.
    std::string id = doc.Accounts[0].ID;
    ASSERT_EQ(message(client->SignIn(bg(), "", browser())), "OK");
    EXPECT_EQ(server.lastAuthorization().find("client_id")->second, "app_registered");
    doc = stored(*client);
    ASSERT_EQ(doc.Accounts.size(), 1u);
    EXPECT_EQ(doc.Accounts[0].ID, id);
    EXPECT_EQ(doc.Active, id);
}

TEST_F(SignInTest, ReconnectUsesTheAccountsOwnClient) {
    // Seeds a finished account whose client ID, host ID and ID token differ from what a new
    // sign-in would produce, so each value seen in the authorize request can be traced to the
    // store.
    state doc;
    doc.HostID = "urn:uuid:existing";
    credential c = signedIn("RECONNECT1", 3600s);
    c.ClientID = "app_own";
    c.Subject = "user-1";
    c.IDToken = "stored-id-token";
    c.PlanEnabled = false;  // signed in without the plan scope: ask for consent again
    c.RefreshToken = "rt-old";
    doc.Accounts.push_back(c);
    doc.Active = c.ID;
    seed(*client, doc);

    // Without a refresh token in the answer, the stored one stays.
    tokenEndpoint([](nlohmann::json&, nlohmann::json& answer) { answer.erase("refresh_token"); });
    ASSERT_EQ(message(client->SignIn(bg(), c.ID, browser())), "OK");
    auto q = server.lastAuthorization();
    EXPECT_EQ(q.find("client_id")->second, "app_own");
    EXPECT_EQ(q.find("id_token_hint")->second, "stored-id-token");
    EXPECT_EQ(q.find("prompt")->second, "consent");
    // The name hint goes with registering a new client; this account already has one.
    EXPECT_EQ(q.count("agent_name_hint"), 0u);
    EXPECT_EQ(q.find("ext_agent_host_id")->second, "urn:uuid:existing");
    // Also the baseline for the refused attempts below, which must leave the credential exactly
    // like this.
    credential after = stored(*client).Accounts.at(0);
    EXPECT_EQ(after.RefreshToken, "rt-old");
    EXPECT_EQ(after.AccessToken, "at-signed-in");
    EXPECT_TRUE(after.PlanEnabled);

    // Now with the plan: no consent prompt. A different client ID in the callback is refused.
    EXPECT_EQ(message(client->SignIn(bg(), c.ID, browser({{"client_id", "app_other"}}))),
              "authorization returned a different client ID");
    EXPECT_EQ(server.lastAuthorization().count("prompt"), 0u);

    // Another ChatGPT user in the browser: refused, tokens unchanged.
    FakeOpenAI::Identity other;
    other.subject = "user-2";
    server.setIdentity(other);
    // The stored subject is user-1 and the new token says user-2. The token is genuine, so only
    // the comparison with the chosen account can refuse it.
    EXPECT_EQ(message(client->SignIn(bg(), c.ID, browser())), "authorization belongs to a different account");
    // Compares the whole credential: a refused attempt must not replace even one field, such as
    // the access token it had just received.
    EXPECT_EQ(stored(*client).Accounts.at(0), after);

    // Signing in anew as that user adds a second account rather than merging.
    ASSERT_EQ(message(client->SignIn(bg(), "", browser())), "OK");
    doc = stored(*client);
    ASSERT_EQ(doc.Accounts.size(), 2u);
    EXPECT_EQ(doc.Accounts[1].Subject, "user-2");
    EXPECT_EQ(doc.Active, doc.Accounts[1].ID);

    // And the first user anew, too: accounts are never merged.
    server.setIdentity(FakeOpenAI::Identity{});
    // An empty account ID means a new account even for a known subject, so user-1 now appears
    // twice and the count goes from two to three.
    ASSERT_EQ(message(client->SignIn(bg(), "", browser())), "OK");
    EXPECT_EQ(stored(*client).Accounts.size(), 3u);
}

TEST_F(SignInTest, IdentityWithoutEmailAndWithoutSubject) {
    FakeOpenAI::Identity noEmail;
    noEmail.email.reset();
    server.setIdentity(noEmail);
    ASSERT_EQ(message(client->SignIn(bg(), "", browser())), "OK");
    auto list = client->Profiles(bg());
    ASSERT_EQ(list->profiles.size(), 1u);
    // A missing email is allowed and stored as an empty string; only the subject is required.
    EXPECT_EQ(list->profiles[0].Email, "");
    // Without an email, the label falls back to the first six characters of the account ID:
    // "ABCDEFGH" would show as "ABCDEF" after the dot.
    EXPECT_EQ(Label(list->profiles[0]), "ChatGPT \u00b7 " + list->profiles[0].ID.substr(0, 6));

    // Both edited tokens are properly signed, so these errors come from reading the claims, not
    // from token validation. An absent subject and an email of the wrong type give different
    // messages.
    tokenEndpoint([](nlohmann::json& claims, nlohmann::json&) { claims.erase("sub"); });
    EXPECT_EQ(message(client->SignIn(bg(), "", browser())), "OpenAI account identity is missing");
    tokenEndpoint([](nlohmann::json& claims, nlohmann::json&) { claims["email"] = 42; });
    EXPECT_EQ(message(client->SignIn(bg(), "", browser())), "invalid identity claims");
}

TEST_F(SignInTest, ForgedIdentityTokensAreRefused) {
    using Edit = std::function<void(nlohmann::json&, nlohmann::json&)>;
    // Builds an edit that sets a single claim and leaves the rest valid.
    auto claim = [](const char* k, nlohmann::json v) -> Edit {
        return [k, v](nlohmann::json& c, nlohmann::json&) { c[k] = v; };
    };
    // Taken once for the whole table. An hour ahead stays in the future while the cases run, and
    // ten seconds ago also limits clock leeway: an allowance of a minute would let the expired
    // token through.
    long long now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    struct Case {
        const char* name;
        Edit edit;
        // Defaults for the rows that only change claims; a row names an algorithm or key only when
        // that is what it tests.
        std::string alg = "RS256";
        std::string kid = "k1";
    } cases[] = {
        {"alg none", [](nlohmann::json&, nlohmann::json&) {}, "none"},
        {"HS256 with the public key", [](nlohmann::json&, nlohmann::json&) {}, "HS256"},
        {"unknown kid", [](nlohmann::json&, nlohmann::json&) {}, "RS256", "rotated-away"},
        {"key of another kid", [](nlohmann::json&, nlohmann::json&) {}, "RS256", "other"},
        {"wrong issuer", claim("iss", "https://evil.example")},
        {"wrong audience", claim("aud", "someone-else")},
        {"wrong nonce", claim("nonce", "AAAAAAAAAAAAAAAAAAAAAAAAAA")},
        {"empty nonce", claim("nonce", "")},
        {"nonce cut short",
         [](nlohmann::json& c, nlohmann::json&) { c["nonce"] = c["nonce"].get<std::string>().substr(0, 13); }},
        {"nonce run on", [](nlohmann::json& c, nlohmann::json&) { c["nonce"] = c["nonce"].get<std::string>() + "A"; }},
        {"audience cut short",
         [](nlohmann::json& c, nlohmann::json&) { c["aud"] = c["aud"][0].get<std::string>().substr(0, 4); }},
        {"issuer run on", [](nlohmann::json& c, nlohmann::json&) { c["iss"] = c["iss"].get<std::string>() + "/"; }},
        {"no nonce", [](nlohmann::json& c, nlohmann::json&) { c.erase("nonce"); }},
        {"expired", claim("exp", now - 10)},
        {"no expiry", [](nlohmann::json& c, nlohmann::json&) { c.erase("exp"); }},
        {"not yet valid", claim("nbf", now + 3600)},
        {"tampered payload",
         [](nlohmann::json& c, nlohmann::json& answer) {
             // Joins the header and signature of one valid token to the payload of another:
             // "H1.P1.S1" and "H2.P2.S2" become "H1.P2.S1". Only the signature check can notice,
             // since both payloads carry the right issuer, audience, nonce and times.
             std::string t = FakeOpenAI::signIDToken(c);
             auto d1 = t.find('.'), d2 = t.rfind('.');
             nlohmann::json other = c;
             other["sub"] = "admin";
             std::string otherToken = FakeOpenAI::signIDToken(other);
             auto o1 = otherToken.find('.'), o2 = otherToken.rfind('.');
             // The first piece keeps its trailing dot and the last starts at its own, so no dots
             // are added. Setting id_token here stops the endpoint from signing the claims again.
             answer["id_token"] = t.substr(0, d1 + 1) + otherToken.substr(o1 + 1, o2 - o1 - 1) + t.substr(d2);
         }},
        {"missing ID token", [](nlohmann::json& c, nlohmann::json&) { c = nullptr; }},
        {"garbage ID token", [](nlohmann::json&, nlohmann::json& answer) { answer["id_token"] = "a.b"; }},
    };
    for (const auto& c : cases) {
        tokenEndpoint(c.edit, c.alg, c.kid);
        // Every refusal gives the same message, so the case name is needed to tell which one
        // failed.
        EXPECT_EQ(message(client->SignIn(bg(), "", browser())), "could not validate the OpenAI identity token") << c.name;
    }
    state doc = stored(*client);
    // The client was registered before its token was refused, so the account remains, but without
    // subject, tokens or active mark. The cases all reuse this one entry.
    ASSERT_EQ(doc.Accounts.size(), 1u);
    EXPECT_EQ(doc.Accounts[0].Subject, "");
    EXPECT_EQ(doc.Accounts[0].AccessToken, "");
    EXPECT_EQ(doc.Active, "");

    // The control: the same endpoint with nothing changed signs in.
    tokenEndpoint([](nlohmann::json&, nlohmann::json&) {});
    EXPECT_EQ(message(client->SignIn(bg(), "", browser())), "OK");
}

TEST_F(SignInTest, TokenAnswers) {
    using Edit = std::function<void(nlohmann::json&, nlohmann::json&)>;
    auto answer = [](const char* k, nlohmann::json v) -> Edit {
        return [k, v](nlohmann::json&, nlohmann::json& a) { a[k] = v; };
    };
    // Two kinds of failure are kept apart: "incomplete" for an answer that decodes but lacks a
    // usable value, such as a lifetime of 0, and "invalid" for one that cannot be decoded, such as
    // a lifetime sent as text.
    struct Case {
        const char* name;
        Edit edit;
        std::string want;
    } cases[] = {
        {"expires_in 0", answer("expires_in", 0), "incomplete token response"},
        {"no access token", [](nlohmann::json&, nlohmann::json& a) { a.erase("access_token"); }, "incomplete token response"},
        {"token type mac", answer("token_type", "mac"), "incomplete token response"},
        {"expires_in as text", answer("expires_in", "3600"), "invalid token response"},
        {"token type bearer", answer("token_type", "bearer"), "OK"},
    };
    for (const auto& c : cases) {
        tokenEndpoint(c.edit);
        EXPECT_EQ(message(client->SignIn(bg(), "", browser())), c.want) << c.name;
    }
    server.on("POST", "/api/accounts/oauth/token", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"access_token\":", "application/json");
    });
    EXPECT_EQ(message(client->SignIn(bg(), "", browser())), "invalid token response");
    server.on("POST", "/api/accounts/oauth/token", [](const httplib::Request&, httplib::Response& res) {
        // Well-formed JSON of over 140,000 bytes that also lacks most fields. The expected message
        // is "invalid", not "incomplete", so it is turned away for its size before its fields are
        // looked at.
        res.set_content(R"({"access_token":"x","pad":")" + std::string(140000, 'p') + R"("})", "application/json");
    });
    EXPECT_EQ(message(client->SignIn(bg(), "", browser())), "invalid token response");
}

TEST_F(SignInTest, TheWaitEndsWithTheContextOrTheLimit) {
    int port = 0;
    // A browser that opens but never calls back, leaving the attempt to end some other way. It
    // keeps the port so the test can check that the listener is gone.
    auto remember = [&](const std::string& url) {
        auto q = FakeOpenAI::parseQuery(url);
        std::string redirect = q.find("redirect_uri")->second;
        port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
        return core::ok();
    };
    auto [ctx, cancel] = core::Context::withCancel(bg());
    std::thread t([cancel = cancel] {
        std::this_thread::sleep_for(150ms);
        cancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(message(client->SignIn(ctx, "", remember)), "context canceled");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // not the five minutes' limit
    // Joined before the fatal assertion below: returning from the test with a joinable thread
    // would terminate the process.
    t.join();
    ASSERT_GT(port, 0);
    httplib::Client probe("127.0.0.1", port);
    probe.set_connection_timeout(1, 0);
    // The result is false when no HTTP response came at all. Even an error status would count as
    // true, so this shows that nobody is listening any more.
    EXPECT_FALSE(probe.Get("/auth/callback"));

    Config cfg = configFor(server);
    cfg.signInLimit = 200ms;
    auto quick = newClient(tmp.path(), cfg);
    port = 0;
    EXPECT_EQ(message(quick->SignIn(bg(), "", remember)), "context deadline exceeded");
    httplib::Client probe2("127.0.0.1", port);
    probe2.set_connection_timeout(1, 0);
    EXPECT_FALSE(probe2.Get("/auth/callback"));

    // The hook's own error text is not passed on, and a null hook is reported in the same way as
    // one that fails.
    EXPECT_EQ(message(client->SignIn(bg(), "", [](const std::string&) { return core::Status(core::Error("no browser")); })),
              "could not open the authorization browser");
    EXPECT_EQ(message(client->SignIn(bg(), "", nullptr)), "could not open the authorization browser");
}

// A plain TCP connection to the listener of this redirect URI, as a browser opens ahead of need.
int openConnection(const std::string& authorizeURL) {
    std::string redirect = FakeOpenAI::parseQuery(authorizeURL).find("redirect_uri")->second;
    int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// Whether the peer closed the connection within the time (a read sees its end).
bool closedWithin(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    char b;
    // Poll returning 0 means the time ran out with the connection still open. Otherwise a read of
    // 0 is an orderly close and -1 an error such as a reset, both counted as closed; received data
    // counts as open, and one byte of it is consumed.
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::recv(fd, &b, 1, 0) <= 0;
}

TEST_F(SignInTest, IdleConnectionsDoNotHoldUpTheEnd) {
    // A silent connection would hold its slot for the head limit, two minutes here: an end that waits
    // for it shows as minutes, far from the moment a working one takes.
    Config cfg = configFor(server);
    cfg.callbackReadLimit = 2min;
    client = newClient(tmp.path(), cfg);
    int port = 0, idle = -1;
    auto [ctx, cancel] = core::Context::withCancel(bg());
    std::thread t([cancel = cancel] {
        std::this_thread::sleep_for(150ms);
        cancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(message(client->SignIn(ctx, "", [&](const std::string& url) {
                  std::string redirect = FakeOpenAI::parseQuery(url).find("redirect_uri")->second;
                  port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
                  idle = openConnection(url);
                  return core::ok();
              })),
              "context canceled");
    // The bound sits far above the 150 ms until the cancel and far below the two-minute head
    // limit, so a slow machine passes and a wait for the idle connection does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    t.join();
    // Ending the attempt must close accepted connections too, not only the listening socket.
    EXPECT_TRUE(closedWithin(idle, 5s));
    ::close(idle);
    httplib::Client probe("127.0.0.1", port);
    probe.set_connection_timeout(1, 0);
    EXPECT_FALSE(probe.Get("/auth/callback"));

    // A completed callback ends the attempt at once too, idle connections or not.
    std::vector<int> idles;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(message(client->SignIn(bg(), "", [&](const std::string& url) {
                  // One silent connection is opened before the callback and one after it, so the
                  // end is tested against both an occupied slot and a late arrival.
                  idles.push_back(openConnection(url));
                  answers.push_back(server.visit(url));
                  idles.push_back(openConnection(url));
                  return core::ok();
              })),
              "OK");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(answers.at(0).status, 200);
    for (int fd : idles) {
        EXPECT_TRUE(closedWithin(fd, 5s));
        ::close(fd);
    }
}

TEST_F(SignInTest, TheWholeRequestHeadIsBounded) {
    Config cfg = configFor(server);
    cfg.callbackReadLimit = 300ms;
    auto quick = newClient(tmp.path(), cfg);
    // Starts at zero, so the lower bound at the end fails if the hook never measured anything.
    std::chrono::steady_clock::duration open{};
    auto s = quick->SignIn(bg(), "", [&](const std::string& url) {
        // A request head that trickles in, a byte every 50 ms, never finishing: each read is quick, the
        // head as a whole is not. Sent whole it would take ten seconds. Timed from before the connection,
        // so the limit (counted from the accept) is never shortened by a slow test thread.
        auto start = std::chrono::steady_clock::now();
        int fd = openConnection(url);
        // Has no final blank line, so the head would be unfinished even if every byte were sent.
        const std::string head = "GET /auth/callback?state=slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " +
                                 std::string(150, 'p');
        // closedWithin is both the 50 ms pause between bytes and the check that ends the loop.
        // With a 300 ms limit, only about six bytes get through. MSG_NOSIGNAL keeps a send after
        // the close from killing the process with SIGPIPE.
        for (std::size_t i = 0; i < head.size() && !closedWithin(fd, 50ms); ++i) {
            (void)!::send(fd, head.data() + i, 1, MSG_NOSIGNAL);
        }
        open = std::chrono::steady_clock::now() - start;
        ::close(fd);
        // Dropping the slow connection must cost only that connection; the same attempt still
        // takes a proper redirect.
        answers.push_back(server.visit(url));
        return core::ok();
    });
    EXPECT_EQ(message(s), "OK");
    EXPECT_LT(open, 5s);
    // The lower bound shows that the connection was given its time and not dropped at once; it
    // lies a little under 300 ms to allow for timer slack.
    EXPECT_GE(open, 250ms);
}

TEST_F(SignInTest, TheBrowserGetsThroughWhateverElseIsConnected) {
    // A browser kept out would leave the attempt to its limit: a minute, not five.
    Config cfg = configFor(server);
    cfg.signInLimit = 1min;
    client = newClient(tmp.path(), cfg);
    // Local processes that see the port: 40 silent connections (more than the listener's slots) must not
    // keep the browser's redirect out.
    std::vector<int> idle;
    EXPECT_EQ(message(client->SignIn(bg(), "", [&](const std::string& url) {
                  // These stay open until after SignIn returns, so the redirect has to get in
                  // while all of them are connected.
                  for (int i = 0; i < 40; ++i) idle.push_back(openConnection(url));
                  answers.push_back(server.visit(url));
                  return core::ok();
              })),
              "OK");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    for (int fd : idle) ::close(fd);

    // The redirect as a request in absolute form, which HTTP/1.1 servers must accept.
    int status = 0;
    EXPECT_EQ(message(client->SignIn(bg(), "", [&](const std::string& url) {
                  std::string redirect = FakeOpenAI::parseQuery(url).find("redirect_uri")->second;
                  int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
                  status = test::exchange(port, "GET " + redirect + "?" + server.authorize(url) +
                                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                  return core::ok();
              })),
              "OK");
    EXPECT_EQ(status, 200);
}

TEST_F(SignInTest, ACallbackFromAnotherUserIsRefused) {
    // The authorize URL, state included, is in the browser's arguments, which every local user can list.
    if (::geteuid() != 0) GTEST_SKIP() << "a connection of another user needs root to make";
    Config cfg = configFor(server);
    cfg.signInLimit = 1min;
    client = newClient(tmp.path(), cfg);
    int theirs = 0;
    std::string theirQuery;
    EXPECT_EQ(message(client->SignIn(bg(), "", [&](const std::string& url) {
                  std::string redirect = FakeOpenAI::parseQuery(url).find("redirect_uri")->second;
                  int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
                  theirQuery = server.authorize(url);
                  // The request carries a real state and a real code, so the connecting user is
                  // the only thing left to refuse it for. That also explains the 403 in place of
                  // the 400 given for a bad callback.
                  theirs = test::exchangeAs(65534, port, "GET /auth/callback?" + theirQuery +
                                                             " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                  // Refused without being taken: the user's own browser still gets through.
                  answers.push_back(server.visit(url));
                  return core::ok();
              })),
              "OK");
    EXPECT_EQ(theirs, 403);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    // The code exchanged is the browser's, not the one the other user sent.
    ASSERT_EQ(server.requests("/api/accounts/oauth/token").size(), 1u);
    // The question mark turns the bare query into something parseQuery can split like a URL.
    const std::string theirCode = FakeOpenAI::parseQuery("?" + theirQuery).find("code")->second;
    EXPECT_NE(server.requests("/api/accounts/oauth/token")[0].param("code"), theirCode);
}

TEST_F(SignInTest, SaveFailuresEndTheAttempt) {
    // The test keeps its own pointer to the vault so that it can make saving fail after the client
    // has been built with it.
    auto vault = std::make_shared<MemoryVault>();
    Config cfg = configFor(server);
    cfg.vault = vault;
    auto c = newClient(tmp.path(), cfg);
    vault->failSave = true;
    bool opened = false;
    EXPECT_EQ(message(c->SignIn(bg(), "", [&](const std::string&) {
                  opened = true;
                  return core::ok();
              })),
              "could not save credentials");
    EXPECT_FALSE(opened);  // the host ID is saved before anything else
}

}  // namespace
}  // namespace tavrick::chatgpt
