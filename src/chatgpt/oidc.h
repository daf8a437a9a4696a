// Verification of OpenID Connect ID tokens: RS256 signatures against the issuer's published keys.
#pragma once

#include <string>
#include <string_view>

#include "chatgpt/http.h"
#include "chatgpt/json_util.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"

namespace tavrick::chatgpt {

std::string base64url(std::string_view bytes);  // unpadded
bool base64urlDecode(std::string_view text, std::string& out);

struct IDTokenCheck {
    std::string issuer;    // "iss" must equal it; the keys come from issuer + "/.well-known/jwks.json"
    std::string audience;  // "aud" must contain it
    std::string nonce;     // "nonce" must equal it
    core::TimePoint now;
};

// The verified token's claims. Any failure is one error ("invalid ID token"), except the context's own.
core::Result<json> verifyIDToken(const core::Context& ctx, const http::Client& client, std::string_view token,
                                  const IDTokenCheck& check);

}  // namespace tavrick::chatgpt
