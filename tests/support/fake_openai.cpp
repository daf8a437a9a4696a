/*
 * Plays the sign-in, model and revocation endpoints on a loopback HTTP server and also acts as the
 * browser that follows the authorization redirect. Requests of the four routed methods pass
 * through one dispatcher, which records them and looks the handler up in a table that tests can
 * change while the server runs. An authorization stores a pending code, the redirect carries it to
 * the client, and the token endpoint trades it for tokens signed with the key that the key-set
 * endpoint publishes. The server's threads and the test share this state under one mutex, which is
 * released before handlers run and before outgoing calls.
 */
#include "support/fake_openai.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

namespace tavrick::test {

namespace {

// Unpadded base64url, as JWTs and PKCE use it. The accumulator keeps bits not yet written, and its
// overflow only drops bits already written. The single byte 0x4D gives 010011 (19, 'T'), then the
// two left-over bits 01 are padded to 010000 (16, 'Q'), so the result is "TQ".
std::string b64url(std::string_view bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += table[(acc >> bits) & 63];
        }
    }
    if (bits) out += table[(acc << (6 - bits)) & 63];
    return out;
}

EVP_PKEY* signingKey() {
    // Shared by every server in the process, so the published key and the token signatures match
    // whichever instance made them.
    static EVP_PKEY* key = EVP_RSA_gen(2048);  // one per test run
    return key;
}

// Gives the number as big-endian bytes without leading zeros, the form a JWK needs for n and e.
// The value 65537 becomes the three bytes 01 00 01. OpenSSL allocates the BIGNUM because bn starts
// null, so it is freed here.
std::string bnParam(const char* name) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(signingKey(), name, &bn);
    std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
}

// Returns the 32 raw bytes, not hex, because the PKCE challenge is the base64url of the raw
// digest.
std::string sha256(const std::string& s) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

long long unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Default routes go into the table first, then the port is bound, then the listener thread starts.
// The final wait holds the constructor until the server runs, so the port is known and requests
// can be served as soon as it returns.
FakeOpenAI::FakeOpenAI() {
    on("GET", "/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(defaultCatalog(), "application/json");
    });
    on("POST", "/v1/responses", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("x-request-id", "req_stream");
        stream(res, {delta("Hello"), delta(", world"), completed()});
    });
    on("GET", "/.well-known/jwks.json", [](const httplib::Request&, httplib::Response& res) {
        // The first key is a decoy with a modulus of the right length. Signatures from signIDToken
        // match only k1, so a client has to choose by kid and not take the first entry.
        nlohmann::json jwks = {{"keys",
                                {{{"kty", "RSA"}, {"kid", "other"}, {"use", "sig"}, {"alg", "RS256"},
                                  {"n", b64url(std::string(256, '\x7f'))}, {"e", "AQAB"}},
                                 {{"kty", "RSA"}, {"kid", "k1"}, {"use", "sig"}, {"alg", "RS256"},
                                  {"n", b64url(bnParam(OSSL_PKEY_PARAM_RSA_N))}, {"e", b64url(bnParam(OSSL_PKEY_PARAM_RSA_E))}}}}};
        res.set_content(jwks.dump(), "application/json");
    });
    on("GET", "/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(m_);
        nlohmann::json doc = {{"issuer", base()},
                              {"revocation_endpoint", revocationEndpoint_.empty() ? base() + "/oauth/revoke" : revocationEndpoint_}};
        res.set_content(doc.dump(), "application/json");
    });
    on("POST", "/oauth/revoke", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(m_);
        // Recorded before the status is chosen, so refused attempts count as well.
        revocationTimes_.push_back(std::chrono::steady_clock::now());
        res.status = 200;
        // Each call uses up one planned status. With a plan of 503, 200 the first call fails, the
        // second succeeds, and later calls get 200 because the plan is empty.
        if (!revocationPlan_.empty()) {
            res.status = revocationPlan_.front();
            revocationPlan_.erase(revocationPlan_.begin());
        }
        res.set_content(res.status == 200 ? "" : R"({"error":"unavailable"})", "application/json");
    });
    on("POST", "/api/accounts/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
        auto fail = [&](const char* code) {
            res.status = 400;
            res.set_content(nlohmann::json{{"error", code}}.dump(), "application/json");
        };
        // A refresh is answered without looking at the token sent. The reply has a new refresh
        // token and no id_token.
        if (req.get_param_value("grant_type") == "refresh_token") {
            Identity id = identity();
            nlohmann::json answer = {{"access_token", "at-refreshed"}, {"refresh_token", "rt-rotated"},
                                     {"scope", id.scope}, {"expires_in", id.expiresIn}, {"token_type", "Bearer"}};
            res.set_content(answer.dump(), "application/json");
            return;
        }
        if (req.get_param_value("grant_type") != "authorization_code") return fail("unsupported_grant_type");
        Pending p;
        {
            std::lock_guard g(m_);
            auto it = codes_.find(req.get_param_value("code"));
            if (it == codes_.end()) return fail("invalid_grant");
            p = it->second;
            // Erased before the checks below, so a code works for one exchange at most: after a
            // wrong verifier, a retry with the right one also gets invalid_grant.
            codes_.erase(it);
        }
        // The PKCE S256 check: the hashed verifier must equal the challenge stored at
        // authorization. The redirect URI and client ID must also be the stored ones.
        if (b64url(sha256(req.get_param_value("code_verifier"))) != p.challenge ||
            req.get_param_value("redirect_uri") != p.redirect || req.get_param_value("client_id") != p.clientID) {
            return fail("invalid_grant");
        }
        // Runs after the lock scope has closed, because idClaims and tokenAnswer each take m_
        // through identity().
        res.set_content(tokenAnswer(idClaims(p.clientID, p.nonce)).dump(), "application/json");
    });
    auto route = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    // The server itself knows only these catch-all patterns. Real routing happens in dispatch(),
    // which lets on() add or replace a route after the server has started.
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.Delete(".*", route);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop() is called, so it needs its own thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeOpenAI::~FakeOpenAI() {
    // Stopping makes the listener return; joining first would wait forever.
    server_.stop();
    thread_.join();
}

void FakeOpenAI::on(const std::string& method, const std::string& path, Handler h) {
    std::lock_guard g(m_);
    // A second call with the same method and path replaces the handler, which is how a test
    // overrides a default route.
    routes_[method + " " + path] = std::move(h);
}

std::vector<FakeOpenAI::Seen> FakeOpenAI::requests() const {
    std::lock_guard g(m_);
    return seen_;
}

std::vector<FakeOpenAI::Seen> FakeOpenAI::requests(const std::string& path) const {
    std::vector<Seen> out;
    for (auto& s : requests()) {
        if (s.path == path) out.push_back(s);
    }
    return out;
}

void FakeOpenAI::dispatch(const httplib::Request& req, httplib::Response& res) {
    Seen s{req.method, req.path, {}, {}, req.body};
    for (const auto& [k, v] : req.headers) {
        std::string lower = k;
        // Names are stored in lower case so that lookups do not depend on the client's spelling.
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        s.headers.emplace(lower, v);
    }
    for (const auto& [k, v] : req.params) s.params.emplace(k, v);
    Handler h;
    {
        std::lock_guard g(m_);
        // Recorded before the route is known to exist, so requests answered with 404 show up in
        // requests() too.
        seen_.push_back(s);
        auto it = routes_.find(req.method + " " + req.path);
        // The handler is copied out and called without the lock. Default handlers lock m_
        // themselves, and a slow one must not hold up other requests.
        if (it != routes_.end()) h = it->second;
    }
    if (!h) {
        res.status = 404;
        res.set_content(R"({"error":"not_found"})", "application/json");
        return;
    }
    h(req, res);
}

void FakeOpenAI::stream(httplib::Response& res, std::vector<std::string> chunks, std::chrono::milliseconds pace,
                        bool cut, const std::string& contentType) {
    // The provider runs after the route handler has returned, so it owns the chunks instead of
    // referring to the caller's.
    res.set_chunked_content_provider(contentType, [chunks = std::move(chunks), pace, cut](size_t,
                                                                                          httplib::DataSink& sink) {
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            // Waits between chunks but not before the first: three chunks at 50 ms take about 100
            // ms.
            if (i && pace.count()) std::this_thread::sleep_for(pace);
            if (!sink.write(chunks[i].data(), chunks[i].size())) return false;
        }
        // Ends the body without sink.done(), so the client sees a broken transfer after receiving
        // all the chunks.
        if (cut) return false;
        sink.done();
        return true;
    });
}

// One server-sent event; the blank line is what ends it.
std::string FakeOpenAI::event(const std::string& json) { return "data: " + json + "\n\n"; }

std::string FakeOpenAI::delta(const std::string& text) {
    // Built through the JSON library so that quotes and line breaks in the text are escaped and
    // cannot split the event.
    nlohmann::json j = {{"type", "response.output_text.delta"}, {"delta", text}};
    return event(j.dump());
}

std::string FakeOpenAI::completed() {
    return event(R"({"type":"response.completed","response":{"status":"completed"}})");
}

// Mixes a hidden model, an empty slug, a complete entry, and one with an empty display name and an
// extra field, to give a client's filtering and fallbacks something to work on.
std::string FakeOpenAI::defaultCatalog() {
    return R"({"models":[)"
           R"({"slug":"hidden-model","display_name":"Hidden","visibility":"hide"},)"
           R"({"slug":"","display_name":"No slug","visibility":"list"},)"
           R"({"slug":"gpt-fast","display_name":"GPT Fast","visibility":"list"},)"
           R"({"slug":"gpt-deep","display_name":"","visibility":"list","extra":1}]})";
}

}  // namespace tavrick::test

namespace tavrick::test {

// Takes effect for tokens made afterwards. The subject and email are read when a code is
// exchanged, while the nonce and client ID stay as stored at authorization.
void FakeOpenAI::setIdentity(Identity id) {
    std::lock_guard g(m_);
    identity_ = std::move(id);
}

FakeOpenAI::Identity FakeOpenAI::identity() const {
    std::lock_guard g(m_);
    return identity_;
}

FakeOpenAI::Params FakeOpenAI::parseQuery(const std::string& url) {
    Params out;
    auto q = url.find('?');
    if (q == std::string::npos) return out;
    httplib::detail::parse_query_text(url.substr(q + 1), out);
    return out;
}

FakeOpenAI::Params FakeOpenAI::lastAuthorization() const {
    std::lock_guard g(m_);
    return lastAuthorization_;
}

FakeOpenAI::Callback FakeOpenAI::visit(const std::string& authorizeURL,
                                       const std::vector<std::pair<std::string, std::string>>& overrides,
                                       const std::string& method) {
    // The parameters are computed before callback() is entered, and that order matters:
    // redirectParams stores the authorization from which callback reads the redirect URI.
    return callback(redirectParams(authorizeURL, overrides), method);
}

// Issues a code as visit() does but contacts nobody; the caller delivers the returned query
// itself.
std::string FakeOpenAI::authorize(const std::string& authorizeURL) {
    return queryOf(redirectParams(authorizeURL, {}));
}

std::vector<std::pair<std::string, std::string>> FakeOpenAI::redirectParams(
    const std::string& authorizeURL, const std::vector<std::pair<std::string, std::string>>& overrides) {
    Params q = parseQuery(authorizeURL);
    auto get = [&](const char* k) {
        auto it = q.find(k);
        return it == q.end() ? std::string() : it->second;
    };
    std::string clientID = get("client_id");
    bool registering = clientID == "dynamic_agent_client";
    // A registering client is given its new ID here. The ID goes into both the pending code and
    // the redirect, so the token request must use it and not the placeholder. identity() locks m_,
    // hence the call before the scope below.
    if (registering) clientID = identity().registeredClientID;
    std::string code;
    {
        std::lock_guard g(m_);
        lastAuthorization_ = q;
        code = "code-" + std::to_string(nextCode_++);
        codes_[code] = Pending{clientID, get("nonce"), get("code_challenge"), get("redirect_uri")};
    }
    std::vector<std::pair<std::string, std::string>> params = {{"state", get("state")}, {"code", code}};
    if (registering) params.emplace_back("client_id", clientID);
    // An override replaces the first parameter of that name or is appended if there is none.
    // Overriding state with "x" changes it in place, while an error parameter is added at the end.
    // The stored code is not affected.
    for (const auto& [k, v] : overrides) {
        bool repeated = false;
        for (auto& p : params) {
            if (p.first == k && !repeated) {
                p.second = v;
                repeated = true;
            }
        }
        if (!repeated) params.emplace_back(k, v);
    }
    // Empty values are dropped, so overriding a parameter with "" removes it from the redirect.
    std::erase_if(params, [](const auto& p) { return p.second.empty(); });
    return params;
}

std::string FakeOpenAI::queryOf(const std::vector<std::pair<std::string, std::string>>& params) {
    std::string out;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) out += '&';
        out += httplib::detail::encode_query_param(params[i].first) + "=" +
               httplib::detail::encode_query_param(params[i].second);
    }
    return out;
}

FakeOpenAI::Callback FakeOpenAI::callback(const std::vector<std::pair<std::string, std::string>>& params,
                                          const std::string& method) {
    std::string redirect;
    {
        // Held only for the lookup. The client may call the token endpoint while it handles the
        // callback, and that handler needs the same mutex.
        std::lock_guard g(m_);
        auto it = lastAuthorization_.find("redirect_uri");
        if (it != lastAuthorization_.end()) redirect = it->second;
    }
    // "http://127.0.0.1:PORT/auth/callback"
    auto hostStart = redirect.find("//") + 2;
    auto pathStart = redirect.find('/', hostStart);
    std::string host = redirect.substr(hostStart, pathStart - hostStart);
    int port = std::stoi(host.substr(host.find(':') + 1));
    std::string path = redirect.substr(pathStart) + "?" + queryOf(params);
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(2, 0);
    // A POST also carries the parameters in the query, with an empty body. If no response arrives,
    // the Callback is returned with its initial values.
    auto r = method == "POST" ? cli.Post(path.c_str(), "", "text/plain") : cli.Get(path.c_str());
    Callback out;
    if (r) {
        out.status = r->status;
        out.body = r->body;
        out.headers = r->headers;
    }
    return out;
}

nlohmann::json FakeOpenAI::idClaims(const std::string& clientID, const std::string& nonce) const {
    Identity id = identity();
    long long t = unixNow();
    // The audience is a list of two, so a client must look for its ID in it and not compare a
    // single string. The token is valid for 3600 seconds from now.
    nlohmann::json c = {{"iss", issuer()}, {"aud", {clientID, "other-audience"}}, {"sub", id.subject},
                        {"nonce", nonce}, {"iat", t}, {"exp", t + 3600}};
    if (id.email) c["email"] = *id.email;
    return c;
}

// Signs the encoded header and claims joined by a dot. An algorithm other than the two handled
// here leaves the signature empty, so the token ends in a dot. An empty kid leaves that header
// field out.
std::string FakeOpenAI::signIDToken(const nlohmann::json& claims, const std::string& alg, const std::string& kid) {
    nlohmann::json header = {{"alg", alg}, {"typ", "JWT"}};
    if (!kid.empty()) header["kid"] = kid;
    std::string input = b64url(header.dump()) + "." + b64url(claims.dump());
    std::string sig;
    if (alg == "RS256") {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        std::size_t len = 0;
        EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, signingKey());
        // With a null buffer this only reports the largest signature size. The second call signs
        // and sets the actual length, to which the string is then trimmed.
        EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size());
        sig.resize(len);
        EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size());
        sig.resize(len);
        EVP_MD_CTX_free(md);
    } else if (alg == "HS256") {
        // The classic forgery: the public key's bytes used as an HMAC secret.
        std::string secret = bnParam(OSSL_PKEY_PARAM_RSA_N);
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
        sig.assign(reinterpret_cast<char*>(mac), len);
    }
    return input + "." + b64url(sig);
}

nlohmann::json FakeOpenAI::tokenAnswer(const nlohmann::json& claims) const {
    Identity id = identity();
    nlohmann::json a = {{"access_token", "at-signed-in"}, {"refresh_token", "rt-signed-in"}, {"scope", id.scope},
                        {"expires_in", id.expiresIn}, {"token_type", "Bearer"}};
    // Null claims give an answer without an id_token.
    if (!claims.is_null()) a["id_token"] = signIDToken(claims);
    return a;
}

void FakeOpenAI::planRevocation(std::vector<int> statuses) {
    std::lock_guard g(m_);
    // Replaces whatever was left of an earlier plan.
    revocationPlan_ = std::move(statuses);
}

void FakeOpenAI::setRevocationEndpoint(std::string url) {
    std::lock_guard g(m_);
    // An empty string brings back this server's own endpoint in the discovery document.
    revocationEndpoint_ = std::move(url);
}

// Steady-clock times, so the gaps between attempts can be measured even if the system time
// changes.
std::vector<std::chrono::steady_clock::time_point> FakeOpenAI::revocationTimes() const {
    std::lock_guard g(m_);
    return revocationTimes_;
}

}  // namespace tavrick::test
