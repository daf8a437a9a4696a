/*
 * Pins the JSON text that encodeState writes for a state and what decodeState takes back. The
 * tests build a state by hand, encode it and compare the whole text, so key order, escaping and
 * the form of empty values are all part of the contract. Decoding is looser than encoding: it is
 * checked by round trip, by a text with odd key case and by a list of texts it must refuse. The
 * last tests cover the label shown for a profile and the lookup of an account by ID.
 */
#include <gtest/gtest.h>

#include "chatgpt/credential.h"
#include "core/timefmt.h"
#include "support/temp_dir.h"

namespace tavrick::chatgpt {
namespace {

TEST(Credential, EncodingAfterClearingTokens) {
    // The offset in expires_at follows the local time zone, so the zone is fixed to make the
    // expected "Z" hold on every machine.
    test::ScopedEnv tz("TZ", "UTC");
    state s;
    s.HostID = "urn:uuid:0f8e3c1a-1111-4222-8333-444455556666";
    credential c;
    c.ID = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    c.ClientID = "app_<1>&x";
    c.Subject = "user-1";
    c.Email = "a@b.c";
    c.PlanEnabled = true;
    c.AccessToken = "at";
    c.RefreshToken = "rt";
    c.IDToken = "it";
    c.Scope = "openid chatgpt.tokens.use.direct";
    c.ExpiresAt = *core::parseInstant("2026-03-01T10:00:00.5Z");
    c.Welcomed = true;
    s.Accounts.push_back(c);
    s.Active = c.ID;

    EXPECT_EQ(encodeState(s),
              R"({"host_id":"urn:uuid:0f8e3c1a-1111-4222-8333-444455556666","accounts":[{"id":"ABCDEFGHIJKLMNOPQRSTUVWXYZ",)"
              R"("client_id":"app_\u003c1\u003e\u0026x","subject":"user-1","email":"a@b.c","plan_enabled":true,)"
              R"("access_token":"at","refresh_token":"rt","id_token":"it","scope":"openid chatgpt.tokens.use.direct",)"
              R"("expires_at":"2026-03-01T10:00:00.5Z","welcomed":true}],"active":"ABCDEFGHIJKLMNOPQRSTUVWXYZ"})");

    // Clearing wipes the three tokens, the scope, the expiry and the plan flag, but keeps the
    // identity fields and welcomed. An expiry without a value is written as the year 1 instant
    // instead of being left out.
    clearTokens(s.Accounts[0]);
    s.Active.clear();
    EXPECT_EQ(encodeState(s),
              R"({"host_id":"urn:uuid:0f8e3c1a-1111-4222-8333-444455556666","accounts":[{"id":"ABCDEFGHIJKLMNOPQRSTUVWXYZ",)"
              R"("client_id":"app_\u003c1\u003e\u0026x","subject":"user-1","email":"a@b.c","plan_enabled":false,)"
              R"("access_token":"","refresh_token":"","id_token":"","scope":"",)"
              R"("expires_at":"0001-01-01T00:00:00Z","welcomed":true}],"active":""})");

    // An account list without entries is written as null, not as [].
    EXPECT_EQ(encodeState(state{}), R"({"host_id":"","accounts":null,"active":""})");
}

TEST(Credential, ExpiryIsWrittenInTheLocalOffset) {
    test::ScopedEnv tz("TZ", "Asia/Kolkata");
    state s;
    credential c;
    c.ExpiresAt = *core::parseInstant("2026-03-01T10:00:00Z");
    s.Accounts.push_back(c);
    std::string text = encodeState(s);
    // 10:00 UTC plus 5 h 30 min gives 15:30 with the offset +05:30. Decoding must return the same
    // instant, whatever offset the text carries.
    EXPECT_NE(text.find(R"("expires_at":"2026-03-01T15:30:00+05:30")"), std::string::npos) << text;
    auto back = decodeState(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->Accounts[0].ExpiresAt, c.ExpiresAt);
}

TEST(Credential, RoundTripAndLenientReading) {
    state s;
    s.HostID = "urn:uuid:x";
    s.Accounts.push_back(credential{});
    s.Accounts[0].ID = "A";
    s.Accounts[0].Email = "<script>&";
    // Nine fractional digits check that nanoseconds survive the round trip.
    s.Accounts[0].ExpiresAt = *core::parseInstant("2030-01-02T03:04:05.123456789Z");
    s.Active = "A";
    auto back = decodeState(encodeState(s));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);

    // Keys in any case, unknown keys ignored, nulls left as empty; an empty text is the empty document.
    auto loose = decodeState(
        R"({"HOST_ID":"h","Accounts":[{"ID":"B","Subject":"s","Plan_Enabled":true,"extra":[1],)"
        R"("Expires_At":"0001-01-01T00:00:00Z","email":null}],"ACTIVE":"B","other":{}})");
    ASSERT_TRUE(loose.ok());
    EXPECT_EQ(loose->HostID, "h");
    ASSERT_EQ(loose->Accounts.size(), 1u);
    EXPECT_EQ(loose->Accounts[0].ID, "B");
    EXPECT_TRUE(loose->Accounts[0].PlanEnabled);
    // The year 1 instant is the written form of "no expiry", so it must read back as an empty
    // optional and not as a date long past.
    EXPECT_FALSE(loose->Accounts[0].ExpiresAt.has_value());
    EXPECT_EQ(loose->Active, "B");
    EXPECT_EQ(decodeState("").value(), state{});

    // Lenient reading stops at types: a wrong container, a wrong field type or an unreadable time
    // fails the whole document instead of leaving a field empty.
    for (const char* bad : {"{", "[]", R"({"accounts":{}})", R"({"host_id":5})", R"({"accounts":[{"plan_enabled":"yes"}]})",
                            R"({"accounts":[{"expires_at":"tomorrow"}]})", "garbage"}) {
        EXPECT_FALSE(decodeState(bad).ok()) << bad;
    }
}

TEST(Credential, Label) {
    struct Case {
        const char* email;
        const char* id;
        const char* want;
    } cases[] = {
        {"dev@example.com", "ABCDEFGHIJ", "dev@example.com \u00b7 ABCDEF"},
        {"", "ABCDEFGHIJ", "ChatGPT \u00b7 ABCDEF"},
        {"", "ABC", "ChatGPT \u00b7 ABC"},
    };
    // The label uses at most the first six characters of the ID, so "ABCDEFGHIJ" gives "ABCDEF"
    // and "ABC" stays whole. Without an email, "ChatGPT" takes its place.
    for (const auto& c : cases) {
        Profile p;
        p.Email = c.email;
        p.ID = c.id;
        EXPECT_EQ(Label(p), c.want);
    }
}

TEST(Credential, AccountFindsExactIDOnly) {
    state s;
    s.Accounts.resize(2);
    s.Accounts[0].ID = "AAA";
    s.Accounts[1].ID = "BBB";
    // The result points into the Accounts vector itself, so it is valid only until that vector
    // reallocates.
    EXPECT_EQ(account(s, "BBB"), &s.Accounts[1]);
    EXPECT_EQ(account(s, "bbb"), nullptr);
    EXPECT_EQ(account(s, ""), nullptr);
}

}  // namespace
}  // namespace tavrick::chatgpt
