// Handing out the active account's access token, refreshed on demand, and signing out.
#include <algorithm>
#include <array>

#include "chatgpt/client.h"

namespace tavrick::chatgpt {

namespace {
constexpr auto kRefreshMargin = std::chrono::seconds(60);
constexpr std::array<const char*, 6> kDeadTokenCodes = {
    "invalid_grant",  "invalid_refresh_token",     "token_expired",
    "refresh_token_expired", "refresh_token_invalidated", "refresh_token_reused"};
}  // namespace

core::Result<std::string> Client::Access(const core::Context& ctx) {
    std::string token;
    auto s = locked(ctx, [&](state& doc) -> core::Status {
        credential* c = account(doc, doc.Active);
        if (!c || c->AccessToken.empty()) return core::Error("sign in with ChatGPT to continue");
        if (!c->PlanEnabled) return core::Error("ChatGPT plan usage is not authorized");
        if (c->ExpiresAt && *c->ExpiresAt - now() > kRefreshMargin) {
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
            if (!dead) return answer.error();
            clearTokens(*c);
            if (auto saved = save(doc); !saved) return saved;
            return answer.error();
        }
        applyToken(*c, *answer);
        if (auto saved = save(doc); !saved) return saved;
        if (!c->PlanEnabled) return core::Error("ChatGPT plan usage is not authorized");
        token = c->AccessToken;
        return core::ok();
    });
    if (!s) return s.error();
    return token;
}

}  // namespace tavrick::chatgpt
