/*
 * Converts the credential document between its stored JSON text and a state value, and finds
 * accounts or strips their tokens in that value. decodeState refuses the whole document for one
 * bad account or field; the complete state is what gets saved later, so a skipped account would be
 * lost. A missing expiry is stored as a fixed year-one time and read back as nullopt, which keeps
 * the two directions in agreement.
 */
#include "chatgpt/credential.h"

#include <ctime>

#include "chatgpt/json_util.h"
#include "core/timefmt.h"

namespace tavrick::chatgpt {

namespace {

constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// The offset in force at t itself, not now, so a summer expiry stored in winter gets summer time.
// If the time cannot be broken down, the offset is zero, which means UTC.
std::chrono::seconds localOffset(core::TimePoint t) {
    std::time_t secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    std::tm tm{};
    ::tzset();  // localtime_r need not notice a changed TZ by itself
    if (!::localtime_r(&secs, &tm)) return std::chrono::seconds{0};
    return std::chrono::seconds{tm.tm_gmtoff};
}

std::string encodeTime(const std::optional<core::TimePoint>& t) {
    if (!t) return kZeroTime;
    return core::formatInstant(*t, localOffset(*t));
}

// Null leaves out as it was, which is nullopt for the fresh credential that decodeState passes
// down.
bool decodeTime(const json& v, std::optional<core::TimePoint>& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    const auto& text = v.get_ref<const std::string&>();
    if (auto t = core::parseInstant(text); t.ok()) {
        out = *t;
        return true;
    }
    // The zero point in time lies outside the nanosecond range; any spelling of it at UTC is accepted.
    if (text.rfind("0001-01-01T00:00:00", 0) == 0 && (text.back() == 'Z' || text.ends_with("+00:00"))) {
        // What remains between the seconds and the zone must be empty or a dot followed by zeros.
        // 0001-01-01T00:00:00.000+00:00 loses 19 characters in front and 6 behind, leaving .000,
        // which is accepted; a lone dot or .001 is not.
        std::string_view frac(text);
        frac.remove_prefix(19);
        frac.remove_suffix(text.back() == 'Z' ? 1 : 6);
        if (frac.empty() || (frac[0] == '.' && frac.size() > 1 &&
                             frac.substr(1).find_first_not_of('0') == std::string_view::npos)) {
            out.reset();
            return true;
        }
    }
    return false;
}

// A null entry is accepted and gives an account with empty fields. The reads stop at the first
// failure and leave c half filled, so the caller must drop it on false.
bool decodeCredential(const json& o, credential& c) {
    if (o.is_null()) return true;
    if (!o.is_object()) return false;
    bool ok = readText(o, "id", c.ID) && readText(o, "client_id", c.ClientID) &&
              readText(o, "subject", c.Subject) && readText(o, "email", c.Email) &&
              readBool(o, "plan_enabled", c.PlanEnabled) && readText(o, "access_token", c.AccessToken) &&
              readText(o, "refresh_token", c.RefreshToken) && readText(o, "id_token", c.IDToken) &&
              readText(o, "scope", c.Scope) && readBool(o, "welcomed", c.Welcomed);
    if (!ok) return false;
    if (const json* t = field(o, "expires_at")) return decodeTime(*t, c.ExpiresAt);
    return true;
}

}  // namespace

std::string Label(const Profile& p) {
    std::string out = p.Email.empty() ? "ChatGPT" : p.Email;
    out += " \u00b7 ";
    // Six characters, not bytes: an ID is ASCII, but a foreign document might not be.
    std::size_t i = 0;
    for (int n = 0; i < p.ID.size() && n < 6; ++n) {
        // Takes one lead byte, then its UTF-8 continuation bytes (10xxxxxx), so the cut falls
        // between characters: a two-byte letter counts once but moves i by two.
        ++i;
        while (i < p.ID.size() && (static_cast<unsigned char>(p.ID[i]) & 0xC0) == 0x80) ++i;
    }
    return out + p.ID.substr(0, i);
}

std::string encodeState(const state& s) {
    ojson doc = ojson::object();
    doc["host_id"] = s.HostID;
    if (s.Accounts.empty()) {
        doc["accounts"] = nullptr;
    } else {
        ojson list = ojson::array();
        for (const auto& c : s.Accounts) {
            ojson a = ojson::object();
            a["id"] = c.ID;
            a["client_id"] = c.ClientID;
            a["subject"] = c.Subject;
            a["email"] = c.Email;
            a["plan_enabled"] = c.PlanEnabled;
            a["access_token"] = c.AccessToken;
            a["refresh_token"] = c.RefreshToken;
            a["id_token"] = c.IDToken;
            a["scope"] = c.Scope;
            a["expires_at"] = encodeTime(c.ExpiresAt);
            a["welcomed"] = c.Welcomed;
            list.push_back(std::move(a));
        }
        doc["accounts"] = std::move(list);
    }
    doc["active"] = s.Active;
    return encodeCompact(doc);
}

core::Result<state> decodeState(std::string_view text) {
    state s;
    if (text.empty()) return s;
    const core::Error invalid("invalid credential document");
    auto doc = parseJSON(text);
    if (!doc) return invalid;
    if (doc->is_null()) return s;
    if (!doc->is_object()) return invalid;
    if (!readText(*doc, "host_id", s.HostID) || !readText(*doc, "active", s.Active)) return invalid;
    if (const json* list = field(*doc, "accounts"); list && !list->is_null()) {
        if (!list->is_array()) return invalid;
        for (const auto& item : *list) {
            credential c;
            if (!decodeCredential(item, c)) return invalid;
            s.Accounts.push_back(std::move(c));
        }
    }
    return s;
}

// The pointer leads into s.Accounts and holds only until that vector is changed or the state goes
// away.
credential* account(state& s, std::string_view id) {
    for (auto& c : s.Accounts) {
        if (c.ID == id) return &c;
    }
    return nullptr;
}

void clearTokens(credential& c) {
    c.AccessToken.clear();
    c.RefreshToken.clear();
    c.IDToken.clear();
    c.Scope.clear();
    // Left set, this would still show the account as authorized in the profiles and could raise
    // the welcome.
    c.PlanEnabled = false;
    c.ExpiresAt.reset();
}

}  // namespace tavrick::chatgpt
