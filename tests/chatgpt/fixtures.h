// Shared pieces of the ChatGPT connection tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "chatgpt/client.h"
#include "core/context.h"
#include "support/fake_openai.h"
#include "support/temp_dir.h"

namespace tavrick::chatgpt::testing {

// A vault in memory, for the failures the real secret store cannot be made to produce.
class MemoryVault : public Vault {
public:
    core::Result<std::string> Load() override {
        // The lock covers Load and Save only. A test that touches the public fields while another
        // thread uses the vault has to take m itself.
        std::lock_guard g(m);
        if (failLoad) return core::Error("store locked");
        return text;
    }
    core::Status Save(const std::string& t) override {
        std::lock_guard g(m);
        // Counted before the failure check, so saves includes failed attempts. A failed save
        // leaves text as it was.
        ++saves;
        if (failSave) return core::Error("disk full");
        text = t;
        return core::ok();
    }
    std::mutex m;
    std::string text;
    bool failLoad = false;
    bool failSave = false;
    int saves = 0;
};

inline Config configFor(const test::FakeOpenAI& server) {
    // Only the two endpoints point at the fake server; the other settings keep their defaults.
    Config cfg;
    cfg.issuer = server.issuer();
    cfg.api = server.api();
    return cfg;
}

inline std::unique_ptr<Client> newClient(const std::string& dir, Config cfg = {}) {
    auto c = Client::New(dir, std::move(cfg));
    // EXPECT_TRUE records a failure without stopping, so the caller gets a null pointer in that
    // case.
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().message());
    return c.ok() ? std::move(*c) : nullptr;
}

inline core::Context bg() { return core::Context::background(); }

// An active, signed-in account with the plan scope whose token lasts for `left`.
inline credential signedIn(const std::string& id, std::chrono::seconds left, core::TimePoint now = core::now()) {
    credential c;
    c.ID = id;
    c.ClientID = "client-" + id;
    c.Subject = "user-" + id;
    c.Email = id + "@example.com";
    c.PlanEnabled = true;
    c.AccessToken = "access-" + id;
    c.RefreshToken = "refresh-" + id;
    c.IDToken = "idtoken-" + id;
    c.Scope = "openid chatgpt.tokens.use.direct";
    // A zero or negative `left` gives a token that has already expired.
    c.ExpiresAt = now + left;
    return c;
}

inline void seed(Client& client, const state& doc) {
    // Replaces the whole document and saves it while the client's lock is held. A failed assertion
    // ends only this function, not the calling test.
    auto s = client.locked(bg(), [&](state& d) {
        d = doc;
        return client.save(d);
    });
    ASSERT_TRUE(s.ok()) << s.error().message();
}

inline state stored(Client& client) {
    state out;
    auto s = client.locked(bg(), [&](state& d) {
        // Copied while the lock is held, so the result is a snapshot that later client calls do
        // not change.
        out = d;
        return core::ok();
    });
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message());
    return out;
}

// Turns success into "OK" so that one string comparison covers both outcomes and a mismatch prints
// the error text.
inline std::string message(const core::Status& s) { return s.ok() ? "OK" : s.error().message(); }
template <class T>
std::string message(const core::Result<T>& r) {
    return r.ok() ? "OK" : r.error().message();
}

}  // namespace tavrick::chatgpt::testing
