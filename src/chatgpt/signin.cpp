// Sign-in with ChatGPT: OAuth 2.0 authorization code with PKCE through the browser and a loopback
// listener, dynamic client registration on first use, and a verified ID token.
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "chatgpt/client.h"
#include "chatgpt/loopback.h"
#include "chatgpt/oidc.h"
#include "core/random.h"

namespace tavrick::chatgpt {

namespace {

// Sent as client_id while an account has no ID of its own; the callback must then bring back a
// different, non-empty one.
constexpr const char* kPlaceholderClientID = "dynamic_agent_client";
constexpr const char* kScope = "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";
constexpr const char* kAgentName = "Tavrick";
constexpr const char* kCallbackPath = "/auth/callback";

using Params = std::multimap<std::string, std::string>;
Params rawQuery(const std::string& target);

// The loopback listener of one attempt. The queue holds one callback; the first valid one wins.
class CallbackServer {
public:
    // The handler captures this, so the object has to stay where it was built; its mutex already
    // rules out copying and moving.
    CallbackServer(std::string state, std::chrono::milliseconds readLimit)
        : state_(std::move(state)),
          server_([this](const std::string& method, const std::string& target) { return handle(method, target); },
                  readLimit) {}

    bool start() { return server_.start(); }
    int port() const { return server_.port(); }

    // Waits for the callback, the attempt's end or the context's; nullopt with the context ended.
    std::optional<Params> wait(const core::Context& ctx) {
        std::unique_lock lock(m_);
        // The predicate is asked before the context, so a callback that is already queued is still
        // returned when the attempt ends at the same moment.
        if (!ctx.wait(lock, cv_, [&] { return queued_.has_value(); })) return std::nullopt;
        return std::move(queued_);
    }

private:
    // Checks the path, then method and state, then whether a callback was already taken. A refused
    // request leaves received_ alone, so a stray one cannot use up the attempt.
    LoopbackServer::Answer handle(const std::string& method, const std::string& target) {
        auto answer = [](int status, const char* text) {
            return LoopbackServer::Answer{status,
                                          text,
                                          {{"Cache-Control", "no-store"},
                                           {"Referrer-Policy", "no-referrer"},
                                           {"Content-Security-Policy", "default-src 'none'"}}};
        };
        // Only the part before the query is compared: "/auth/callback?code=x" passes as
        // "/auth/callback", while "/favicon.ico" gets 404.
        if (target.substr(0, target.find_first_of("?#")) != kCallbackPath) return {404, "Not found\n", {}};
        Params params = rawQuery(target);
        bool valid = method == "GET" && params.count("state") == 1;
        if (valid) {
            const std::string& got = params.find("state")->second;
            // The sizes must match first because CRYPTO_memcmp reads exactly that many bytes from
            // both sides. Its running time does not depend on where they differ.
            valid = got.size() == state_.size() && CRYPTO_memcmp(got.data(), state_.data(), got.size()) == 0;
        }
        if (!valid) return answer(400, "Invalid authorization callback\n");
        {
            // Test and set share one lock, so of two valid callbacks arriving together one gets
            // 200 and the other 409.
            std::lock_guard g(m_);
            if (received_) return answer(409, "Authorization callback already received\n");
            received_ = true;
            queued_ = std::move(params);
        }
        // Notified after the lock is dropped, so the woken waiter can take the mutex at once.
        cv_.notify_all();
        return answer(200, "Authorization response received. You can return to Tavrick.\n");
    }

    const std::string state_;
    std::mutex m_;
    std::condition_variable cv_;
    // Kept apart from queued_ so that it stays true after wait() has taken the parameters.
    bool received_ = false;
    std::optional<Params> queued_;
    // Last, so it closes first: its close waits for every handler, none runs after the attempt.
    LoopbackServer server_;
};

// The query exactly as sent: the server's own parsing folds repeated identical pairs into one, and a
// repeated "state" must be refused.
Params rawQuery(const std::string& target) {
    Params out;
    auto q = target.find('?');
    if (q == std::string::npos) return out;
    std::string_view rest = std::string_view(target).substr(q + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    // Empty pairs are skipped and a key without "=" gets an empty value: "a=1&&b" yields a with
    // "1" and b with "".
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string key(pair.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        // Decoding comes after the split, so an encoded "&" or "=" (%26, %3D) stays inside its
        // value. The true argument turns "+" into a space.
        out.emplace(httplib::detail::decode_url(key, true), httplib::detail::decode_url(value, true));
    }
    return out;
}

// A missing parameter and an empty one both come back as "", so callers need only test empty().
std::string param(const Params& p, const std::string& key) {
    auto it = p.find(key);
    return it == p.end() ? std::string() : it->second;
}

}  // namespace

// Runs as one callback under locked(), working on the document it is handed. It picks an account
// record, starts the listener, sends the browser to the issuer, waits for the redirect, trades the
// code for tokens and checks the ID token. Subject, email and tokens are written only after every
// check has passed, so a failed attempt leaves those of an existing account as they were.
core::Status Client::SignIn(const core::Context& ctx, const std::string& id, const OpenURL& openURL) {
    return locked(ctx, [&](state& doc) -> core::Status {
        // Saved before it is first sent, so later attempts present the same host ID even when this
        // one fails.
        if (doc.HostID.empty()) {
            auto uuid = core::newUUIDv4();
            if (!uuid) return uuid.error();
            doc.HostID = "urn:uuid:" + *uuid;
            if (auto s = save(doc); !s) return s;
        }

        credential* target = account(doc, id);
        // With no account found for the id, a record without a subject is reused: Subject is
        // filled in at the end of a successful sign-in, so such a record belongs to nobody yet.
        // This keeps abandoned attempts from piling up new records.
        if (!target) {
            for (auto& c : doc.Accounts) {
                if (c.Subject.empty()) {
                    target = &c;
                    break;
                }
            }
        }
        if (!target) {
            auto newID = core::newID();
            if (!newID) return newID.error();
            credential fresh;
            fresh.ID = *newID;
            doc.Accounts.push_back(std::move(fresh));
            target = &doc.Accounts.back();
        }
        credential& acct = *target;  // the list does not change from here on

        // One limit covers the wait for the browser, the code exchange and the token check
        // together; the caller's own context can still end them sooner.
        auto [attempt, release] = core::Context::withTimeout(ctx, cfg_.signInLimit);
        struct Release {
            core::Context::CancelFunc& f;
            ~Release() { f(); }
        } releaseOnExit{release};

        auto state = core::newID();
        auto nonce = core::newID();
        auto v1 = core::newID();
        auto v2 = core::newID();
        if (!state || !nonce || !v1 || !v2) return core::Error("could not start OAuth callback listener");
        // Only the hash of the verifier goes into the browser's URL. The verifier itself is sent
        // later with the code, which proves that both requests come from the same client.
        std::string verifier = *v1 + *v2;
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
        std::string challenge = base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));

        // Declared after the limit's release, so it closes first on every way out.
        CallbackServer server(*state, cfg_.callbackReadLimit);
        if (!server.start()) return core::Error("could not start OAuth callback listener");
        // The port is known only once the listener has started, hence the order. The exchange
        // below must repeat this exact string.
        std::string redirect = "http://127.0.0.1:" + std::to_string(server.port()) + kCallbackPath;

        // Remembered now because acct.ClientID is filled in further down, while the answer still
        // has to be judged by what was requested.
        bool placeholder = acct.ClientID.empty();
        std::string requestClientID = placeholder ? kPlaceholderClientID : acct.ClientID;
        std::vector<std::pair<std::string, std::string>> query = {
            {"client_id", requestClientID},
            {"ext_agent_host_id", doc.HostID},
            {"response_type", "code"},
            {"redirect_uri", redirect},
            {"scope", kScope},
            {"resource", cfg_.api},
            {"state", *state},
            {"nonce", *nonce},
            {"code_challenge_method", "S256"},
            {"code_challenge", challenge},
        };
        if (placeholder) query.emplace_back("agent_name_hint", kAgentName);
        if (!placeholder && !acct.IDToken.empty()) query.emplace_back("id_token_hint", acct.IDToken);
        // Tokens without the plan enabled mean an earlier sign-in did not bring that permission,
        // so the consent page is asked for again.
        if (!acct.AccessToken.empty() && !acct.PlanEnabled) query.emplace_back("prompt", "consent");
        std::string url = cfg_.issuer + "/api/accounts/authorize?" + formEncode(query);
        if (!openURL || !openURL(url).ok()) return core::Error("could not open the authorization browser");

        auto params = server.wait(attempt);
        // Without parameters the attempt has ended, so err() holds the reason: cancelled or out of
        // time.
        if (!params) return attempt.err();
        // Tested before the client ID, so a refusal is reported as such and not as a failed
        // registration.
        if (!param(*params, "error").empty()) return core::Error("authorization declined or cancelled");

        std::string returned = param(*params, "client_id");
        if (placeholder) {
            if (returned.empty() || returned == kPlaceholderClientID) {
                return core::Error("registration did not return a client ID");
            }
            acct.ClientID = returned;
            // Saved before the exchange: if a later step fails, the next attempt reuses this
            // client ID and does not register again.
            if (auto s = save(doc); !s) return s;
        } else if (!returned.empty() && returned != acct.ClientID) {
            return core::Error("authorization returned a different client ID");
        }

        std::string code = param(*params, "code");
        if (code.empty()) return core::Error("authorization code missing");
        auto answer = exchange(attempt, {{"grant_type", "authorization_code"},
                                         {"client_id", acct.ClientID},
                                         {"code", code},
                                         {"code_verifier", verifier},
                                         {"redirect_uri", redirect},
                                         {"resource", cfg_.api}});
        if (!answer) return answer.error();

        const core::Error unverified("could not validate the OpenAI identity token");
        if (answer->IDToken.empty()) return unverified;
        // The token must be issued to this client and carry this attempt's nonce, which ties it to
        // the request sent above.
        auto claims = verifyIDToken(attempt, http_, answer->IDToken, {cfg_.issuer, acct.ClientID, *nonce, now()});
        if (!claims) {
            // A check cut short by cancellation or the time limit reports that reason and does not
            // blame the token.
            if (auto e = attempt.err(); !e) return e;
            return unverified;
        }
        std::string subject;
        if (auto sub = claims->find("sub"); sub != claims->end()) subject = sub->get<std::string>();
        // An account that has a subject accepts only the same one again; a new record takes
        // whichever subject signs in.
        if (!acct.Subject.empty() && acct.Subject != subject) {
            return core::Error("authorization belongs to a different account");
        }
        if (subject.empty()) return core::Error("OpenAI account identity is missing");
        std::string email;
        // The email is optional: missing or null leaves it empty, but any other non-string value
        // ends the sign-in.
        if (auto e = claims->find("email"); e != claims->end() && !e->is_null()) {
            if (!e->is_string()) return core::Error("invalid identity claims");
            email = e->get<std::string>();
        }

        acct.Subject = subject;
        acct.Email = email;
        applyToken(acct, *answer);
        doc.Active = acct.ID;
        return save(doc);
    });
}

}  // namespace tavrick::chatgpt
