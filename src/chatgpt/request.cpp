// Requests to the OpenAI services, their service errors, and the token endpoint.
#include <algorithm>
#include <cctype>

#include "chatgpt/client.h"
#include "chatgpt/json_util.h"

namespace tavrick::chatgpt {

namespace {
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
constexpr std::size_t kTokenBodyLimit = 128 * 1024;
constexpr const char* kUserAgent = "Tavrick/0.2.0";

bool equalFoldASCII(std::string_view a, std::string_view b) {
    // The size test must come first, because std::equal reads as many characters of b as a has;
    // tolower needs the unsigned char cast, being undefined for most negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

// Lets text from a service answer into error messages only as a short plain identifier:
// "rate_limit" passes, while "rate limit" with its space, an empty text or one of 121 characters
// becomes "request_failed".
std::string safeCode(std::string_view s) {
    bool ok = !s.empty() && s.size() <= 120 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    return ok ? std::string(s) : std::string("request_failed");
}

core::Error serviceError(std::string_view code, int status, std::string_view requestID) {
    core::ServiceInfo info{safeCode(code), status, safeCode(requestID)};
    // msg copies from info, so it has to be built before info is moved away below. An empty
    // request ID shows as "request_failed" here.
    std::string msg = "OpenAI: " + info.code + " (HTTP " + std::to_string(status) + ", request " + info.requestID + ")";
    return core::Error(std::move(msg), std::move(info));
}

// Reads the body of answer, so call it only when nothing else needs that body. A body that cannot
// be read or parsed keeps the default code; the status and request ID are still reported.
core::Error responseError(http::Response& answer) {
    std::string code = "request_failed";
    auto body = http::readUpTo(answer, kErrorBodyLimit);
    if (body) {
        if (auto doc = parseJSON(*body); doc && doc->is_object()) {
            if (const json* e = field(*doc, "error")) {
                if (e->is_null()) {
                    // Ends up as "request_failed" too, since safeCode replaces an empty code.
                    code = "";
                } else if (e->is_string()) {
                    code = e->get<std::string>();
                } else if (e->is_object()) {
                    std::string c;
                    if (readText(*e, "code", c)) code = c;
                }
            }
        }
    }
    std::string id = answer.header("x-request-id");
    if (id.empty()) id = answer.header("openai-request-id");
    return serviceError(code, answer.status(), id);
}

std::string formEncode(std::vector<std::pair<std::string, std::string>> form) {
    // form is a copy, so sorting leaves the caller's order alone; pairs with equal names keep
    // their relative order.
    std::stable_sort(form.begin(), form.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto escape = [](const std::string& s) {
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        // Bytes, not characters, are escaped, so "é" in UTF-8 becomes %C3%A9; unsigned keeps c >>
        // 4 within the 16 digits of hex.
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 0x0F];
            }
        }
        return out;
    };
    std::string out;
    for (const auto& [k, v] : form) {
        if (!out.empty()) out += '&';
        out += escape(k) + "=" + escape(v);
    }
    return out;
}

// An HTTP error status still counts as success here, so callers must check the status; an error
// means that sending gave no response. An empty token sends no Authorization header.
core::Result<std::unique_ptr<http::Response>> Client::request(const core::Context& ctx, const std::string& method,
                                                              const std::string& url, const std::string& token,
                                                              std::optional<std::string> body) {
    http::Request req;
    req.method = method;
    req.url = url;
    req.headers.emplace_back("User-Agent", kUserAgent);
    bool stream = method == "POST" && url == cfg_.api + "/responses";
    req.headers.emplace_back("Accept", stream ? "text/event-stream" : "application/json");
    if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
    if (body) req.headers.emplace_back("Content-Type", "application/json");
    req.body = std::move(body);
    auto answer = http_.send(ctx, req);
    if (answer) return answer;
    // The order decides what the caller sees: a malformed request first, then the context's own
    // error, and a general text for the rest, which drops the client's details.
    if (answer.error().is(http::kInvalidRequest)) return core::Error("invalid request");
    if (auto e = ctx.err(); !e) return e.error();
    return core::Error("OpenAI network request failed");
}

core::Result<Client::tokenResponse> Client::exchange(const core::Context& ctx,
                                                     const std::vector<std::pair<std::string, std::string>>& form) {
    http::Request req;
    req.method = "POST";
    req.url = cfg_.issuer + "/api/accounts/oauth/token";
    req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    req.body = formEncode(form);
    auto answer = http_.send(ctx, req);
    if (!answer) {
        if (answer.error().is(http::kInvalidRequest)) return core::Error("invalid token request");
        if (auto e = ctx.err(); !e) return e.error();
        return core::Error("OAuth token request failed");
    }
    http::Response& r = **answer;
    if (r.status() != 200) return responseError(r);

    const core::Error invalid("invalid token response");
    auto body = http::readUpTo(r, kTokenBodyLimit);
    if (!body) return invalid;
    auto doc = parseJSON(*body);
    if (!doc || !(doc->is_object() || doc->is_null())) return invalid;
    tokenResponse t;
    if (!readText(*doc, "access_token", t.AccessToken) || !readText(*doc, "refresh_token", t.RefreshToken) ||
        !readText(*doc, "id_token", t.IDToken) || !readText(*doc, "scope", t.Scope) ||
        !readText(*doc, "token_type", t.TokenType)) {
        return invalid;
    }
    if (const json* e = field(*doc, "expires_in"); e && !e->is_null()) {
        // A fraction or a quoted number such as "3600" is refused, not converted.
        if (!e->is_number_integer()) return invalid;
        t.ExpiresIn = e->get<long long>();
    }
    // Refresh token, ID token and scope may be empty, since applyToken then keeps the earlier
    // ones. A lifetime of zero or less would give a credential that has already expired.
    if (t.AccessToken.empty() || t.ExpiresIn <= 0 || !equalFoldASCII(t.TokenType, "Bearer")) {
        return core::Error("incomplete token response");
    }
    return t;
}

void Client::applyToken(credential& c, const tokenResponse& t) const {
    c.AccessToken = t.AccessToken;
    // Capped at ten years so a hostile answer cannot overflow the clock arithmetic.
    c.ExpiresAt = now() + std::chrono::seconds(std::min<long long>(t.ExpiresIn, 10LL * 366 * 24 * 3600));
    if (!t.RefreshToken.empty()) c.RefreshToken = t.RefreshToken;
    if (!t.IDToken.empty()) c.IDToken = t.IDToken;
    if (!t.Scope.empty()) c.Scope = t.Scope;
    // Worked out anew from c.Scope, which is the earlier scope if the answer named none, so the
    // scope has to be updated first. Whole words are compared: "chatgpt.tokens.use.direct.x" does
    // not match.
    c.PlanEnabled = false;
    std::string_view rest = c.Scope;
    while (!rest.empty()) {
        auto start = rest.find_first_not_of(" \t\r\n\v\f");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        auto end = rest.find_first_of(" \t\r\n\v\f");
        if (rest.substr(0, end) == "chatgpt.tokens.use.direct") c.PlanEnabled = true;
        // end is npos for a last word with no space after it; substr then took the whole rest, and
        // removing all of it ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
}

}  // namespace tavrick::chatgpt
