// The credential document: every stored ChatGPT account, kept as one secret in the platform's store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"

namespace tavrick::chatgpt {

// The non-secret part of an account, the only part the UI sees.
struct Profile {
    std::string ID;
    std::string ClientID;
    std::string Subject;
    std::string Email;
    bool PlanEnabled = false;

    bool operator==(const Profile&) const = default;
};

// "email · ABCDEF": the email or "ChatGPT", then the first six characters of the ID.
std::string Label(const Profile& p);

struct credential : Profile {
    std::string AccessToken;
    std::string RefreshToken;
    std::string IDToken;
    std::string Scope;
    std::optional<core::TimePoint> ExpiresAt;  // nullopt: the zero point in time (no expiry set)
    bool Welcomed = false;

    bool operator==(const credential&) const = default;
};

struct state {
    std::string HostID;
    std::vector<credential> Accounts;
    std::string Active;

    bool operator==(const state&) const = default;
};

// The stored form: compact, every key, null for no accounts, HTML-safe escapes, local-offset expiry.
std::string encodeState(const state& s);
// Reads the stored form with keys matched without regard to case; "" is the empty document.
core::Result<state> decodeState(std::string_view text);

// The first account whose ID equals id exactly, or nullptr.
credential* account(state& s, std::string_view id);

// Forgets the tokens; the identity, client ID and welcome flag stay.
void clearTokens(credential& c);

}  // namespace tavrick::chatgpt
