// The ChatGPT connection: stored accounts, sign-in, tokens, and the OpenAI requests made with them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "chatgpt/credential.h"
#include "chatgpt/file_lock.h"
#include "chatgpt/http.h"
#include "chatgpt/vault.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "journal/recap.h"

namespace tavrick::chatgpt {

// The service settings (fixed at build time by default) and the seams tests turn.
struct Config {
    std::string issuer = build::kIssuer;
    std::string api = build::kAPIBase;
    std::string usage = build::kUsageURL;
    std::chrono::milliseconds httpTimeout = std::chrono::seconds(90);
    std::chrono::milliseconds signInLimit = std::chrono::minutes(5);
    std::chrono::milliseconds callbackReadLimit = std::chrono::seconds(5);
    std::chrono::milliseconds lockPoll = std::chrono::milliseconds(50);
    std::chrono::milliseconds revokeBackoff = std::chrono::milliseconds(250);  // grows with each attempt
    std::string proxy;  // tunnel every request through this HTTP proxy; empty: the environment's proxy
    std::function<core::TimePoint()> clock;  // empty: core::now
    std::shared_ptr<Vault> vault;            // empty: the platform's secret store
};

struct ProfileList {
    std::vector<Profile> profiles;
    std::string active;
    bool welcome = false;
};

struct Model {
    std::string Slug;
    std::string Name;
    std::string Visibility;

    bool operator==(const Model&) const = default;
};

// What Generate sent and how it ended: model is the slug the request went out with ("" when it failed
// before sending); the caller keeps it whatever the status.
struct Generation {
    std::string model;
    core::Status status;
};

using OpenURL = std::function<core::Status(const std::string& url)>;
using OnModels = std::function<void(const std::vector<Model>&)>;
using OnText = std::function<void(std::string_view delta)>;

// The non-secret account data the UI reads, refilled after every credential operation.
class profileCache {
public:
    void update(const state& doc);
    bool loaded() const;
    ProfileList snapshot() const;

private:
    mutable std::shared_mutex m_;
    bool loaded_ = false;
    std::vector<Profile> profiles_;
    std::string active_;
    bool welcome_ = false;
};

class Client {
public:
    // dir: the configuration folder; "" selects TAVRICK_CONFIG_DIR, else the per-user default.
    static core::Result<std::unique_ptr<Client>> New(std::string dir, Config cfg = {});

    core::Result<ProfileList> Profiles(const core::Context& ctx);
    core::Status Select(const core::Context& ctx, const std::string& id);
    core::Status Acknowledge(const core::Context& ctx);

    core::Status SignIn(const core::Context& ctx, const std::string& id, const OpenURL& openURL);
    core::Result<std::string> Access(const core::Context& ctx);
    core::Status SignOut(const core::Context& ctx);

    core::Result<std::vector<Model>> Models(const core::Context& ctx, const std::string& token);
    Generation Generate(const core::Context& ctx, const OnModels& onModels, const OnText& onText,
                        const journal::Recap& recap);

    const std::string& dir() const { return dir_; }
    const std::string& service() const { return service_; }
    const Config& config() const { return cfg_; }

    // Layer-internal steps, shared by the operations above.
    using Operation = std::function<core::Status(state&)>;
    // Runs op on the freshly loaded document under the file lock, then refills the cache.
    core::Status locked(const core::Context& ctx, const Operation& op);
    core::Status save(const state& doc);
    // An OpenAI request with the program's headers; transport failures become the fixed message.
    core::Result<std::unique_ptr<http::Response>> request(const core::Context& ctx, const std::string& method,
                                                          const std::string& url, const std::string& token,
                                                          std::optional<std::string> body = std::nullopt);
    struct tokenResponse {
        std::string AccessToken, RefreshToken, IDToken, Scope, TokenType;
        long long ExpiresIn = 0;
    };
    core::Result<tokenResponse> exchange(const core::Context& ctx,
                                         const std::vector<std::pair<std::string, std::string>>& form);
    void applyToken(credential& c, const tokenResponse& t) const;
    // Asks the issuer to revoke the account's refresh token; true once it confirmed.
    bool revoke(const core::Context& ctx, const credential& c);
    core::TimePoint now() const { return cfg_.clock ? cfg_.clock() : core::now(); }

private:
    Client(std::string dir, Config cfg);

    std::string dir_;
    std::string service_;
    Config cfg_;
    std::shared_ptr<Vault> vault_;
    FileLock lock_;
    http::Client http_;
    profileCache cache_;
};

// The OpenAI service error for an answer with an unexpected status (reads at most 64 KiB of it).
core::Error responseError(http::Response& answer);
// "OpenAI: code (HTTP status, request id)", with code and id made safe.
core::Error serviceError(std::string_view code, int status, std::string_view requestID);
// The text itself when 1..120 bytes of ASCII letters, digits, '-' and '_'; otherwise "request_failed".
std::string safeCode(std::string_view s);

// Reads an event stream, handing each text delta to onText as it arrives.
core::Status consumeStream(http::Response& body, const std::string& requestID, const OnText& onText);

// The user message of a generation: compact JSON of the day (of a range: its FirstDate and LastDate),
// the zone and the sources (no identifiers; in a range each with its Day).
std::string sourcePayload(const journal::Recap& recap);

// "k=v&k=v" with keys sorted, values percent-encoded and spaces as "+".
std::string formEncode(std::vector<std::pair<std::string, std::string>> form);

}  // namespace tavrick::chatgpt
