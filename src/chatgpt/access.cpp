// Handing out the active account's access token, refreshed on demand, and signing out.
#include <algorithm>
#include <array>

#include <curl/curl.h>

#include <cctype>

#include "chatgpt/client.h"
#include "chatgpt/json_util.h"

namespace tavrick::chatgpt {

namespace {
constexpr auto kRefreshMargin = std::chrono::seconds(60);
constexpr std::array<const char*, 6> kDeadTokenCodes = {
    "invalid_grant",  "invalid_refresh_token",     "token_expired",
    "refresh_token_expired", "refresh_token_invalidated", "refresh_token_reused"};
}  // namespace

// Hands out the stored token while it expires more than 60 seconds from now, otherwise trades the
// refresh token for a new one. At 12:00:00 an expiry of 12:01:01 is still used, while 12:01:00 or
// no expiry at all leads to a refresh. The exchange runs inside locked, so another process taking
// the same lock waits and then loads the renewed tokens.
core::Result<std::string> Client::Access(const core::Context& ctx) {
    std::string token;
    auto s = locked(ctx, [&](state& doc) -> core::Status {
        credential* c = account(doc, doc.Active);
        if (!c || c->AccessToken.empty()) return core::Error("sign in with ChatGPT to continue");
        if (!c->PlanEnabled) return core::Error("ChatGPT plan usage is not authorized");
        // Compared as instants: the difference of a stored time long past and now can overflow.
        if (c->ExpiresAt && *c->ExpiresAt > now() + kRefreshMargin) {
            token = c->AccessToken;
            return core::ok();
        }
        if (c->RefreshToken.empty()) return core::Error("sign in with ChatGPT again");
        auto answer = exchange(ctx, {{"grant_type", "refresh_token"},
                                     {"client_id", c->ClientID},
                                     {"refresh_token", c->RefreshToken},
                                     {"resource", cfg_.api}});
        if (!answer) {
            const core::ServiceInfo* svc = answer.error().service();
            bool dead = svc && std::any_of(kDeadTokenCodes.begin(), kDeadTokenCodes.end(),
                                           [&](const char* code) { return svc->code == code; });
            // Other failures, such as a lost connection, keep the tokens so that a later call can
            // try again. A listed code clears them for good, and later calls stop at the empty
            // access token without asking the service.
            if (!dead) return answer.error();
            clearTokens(*c);
            if (auto saved = save(doc); !saved) return saved;
            return answer.error();
        }
        applyToken(*c, *answer);
        // Stored before it is handed out: if the save fails, the caller gets the error and no
        // token.
        if (auto saved = save(doc); !saved) return saved;
        if (!c->PlanEnabled) return core::Error("ChatGPT plan usage is not authorized");
        token = c->AccessToken;
        return core::ok();
    });
    if (!s) return s.error();
    return token;
}

}  // namespace tavrick::chatgpt

namespace tavrick::chatgpt {

namespace {
constexpr std::size_t kDiscoveryLimit = 131072;
constexpr int kRevokeAttempts = 3;

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

// Reduces a URL to scheme, host and port, in lower case so that spelling does not matter. Gives
// nullopt for an empty or unparsable URL or one without a host. A missing port is accepted and
// stays empty, so a URL that spells out port 443 differs from one that leaves it out.
std::optional<Origin> originOf(const std::string& url) {
    if (url.empty()) return std::nullopt;
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<Origin> out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        auto get = [&](CURLUPart part, std::string& into) {
            char* v = nullptr;
            CURLUcode rc = curl_url_get(u, part, &v, 0);
            if (rc == CURLUE_OK) {
                into = v;
                curl_free(v);
                for (auto& c : into) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return rc == CURLUE_OK || rc == CURLUE_NO_PORT;
        };
        Origin o;
        if (get(CURLUPART_SCHEME, o.scheme) && get(CURLUPART_HOST, o.host) && get(CURLUPART_PORT, o.port)) out = o;
    }
    curl_url_cleanup(u);
    return out;
}
}  // namespace

core::Status Client::SignOut(const core::Context& ctx) {
    return locked(ctx, [&](state& doc) -> core::Status {
        credential* c = account(doc, doc.Active);
        if (!c) return core::ok();
        bool revoked = true;
        // Must come before clearTokens, which erases the refresh token that revoke sends. Without
        // one there is nothing to revoke, and the sign-out counts as complete.
        if (!c->RefreshToken.empty()) revoked = revoke(ctx, *c);
        clearTokens(*c);
        doc.Active.clear();
        if (auto s = save(doc); !s) return s;
        // The local sign-out is already saved here, so this error is a notice and undoes nothing.
        if (!revoked) {
            return core::Error(
                "signed out locally; remote revocation was not confirmed; disconnect Tavrick in ChatGPT settings");
        }
        return core::ok();
    });
}

bool Client::revoke(const core::Context& ctx, const credential& c) {
    auto answer = request(ctx, "GET", cfg_.issuer + "/.well-known/openid-configuration", "");
    if (!answer || (*answer)->status() != 200) return false;
    auto body = http::readUpTo(**answer, kDiscoveryLimit);
    if (!body) return false;
    auto doc = parseJSON(*body);
    std::string endpoint;
    if (!doc || !doc->is_object() || !readText(*doc, "revocation_endpoint", endpoint)) return false;
    auto issuer = originOf(cfg_.issuer);
    auto target = originOf(endpoint);
    // The refresh token goes only to the issuer's own scheme, host and port, whatever endpoint the
    // discovery answer names. An empty endpoint ends here too, since originOf gives nullopt for
    // it.
    if (!issuer || !target || !(*issuer == *target)) return false;

    http::Request req;
    req.method = "POST";
    req.url = endpoint;
    req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    req.body = formEncode({{"token", c.RefreshToken}, {"token_type_hint", "refresh_token"}, {"client_id", c.ClientID}});
    // At most three sends. Status 429, 5xx and transport errors are tried again, after 250 ms and
    // then 500 ms with the default backoff; a 400, or a request the HTTP layer calls invalid,
    // fails at once.
    for (int attempt = 1;; ++attempt) {
        auto r = http_.send(ctx, req);
        bool retryable = true;
        if (r) {
            int status = (*r)->status();
            if (status == 200) return true;
            retryable = status == 429 || status >= 500;
        } else if (r.error().is(http::kInvalidRequest)) {
            retryable = false;
        }
        if (!retryable || attempt == kRevokeAttempts || ctx.done()) return false;
        if (!ctx.sleep(cfg_.revokeBackoff * attempt).ok()) return false;
    }
}

}  // namespace tavrick::chatgpt
