/*
 * Checks an ID token in steps that must keep their order: the three parts are split and decoded,
 * the header is limited to RS256, the issuer's keys are fetched, the signature is tried against
 * them, and only then is the payload parsed and its claims compared with IDTokenCheck. Nothing is
 * kept between calls, so each token that gets past its header costs a fetch of the key set. Failed
 * checks end in invalid(), while errors from sending the fetch or reading its body go back as they
 * came.
 */
#include "chatgpt/oidc.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <vector>

namespace tavrick::chatgpt {

namespace {

constexpr std::size_t kKeySetLimit = 1 << 20;
// Clocks drift: a token issued or valid "soon" is accepted within this leeway; expiry has none.
constexpr auto kLeeway = std::chrono::minutes(5);

// F is part of the type, so a deleter object holds no state, and unique_ptr calls it only for a
// non-null pointer.
template <class T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BN = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

core::Error invalid() { return core::Error("invalid ID token"); }

// n and e are raw big-endian bytes, already base64url-decoded. The result is null for a modulus
// under 2048 bits and for an OpenSSL failure. bn and be must live until OSSL_PARAM_BLD_to_param
// has run, because the builder only keeps pointers to them.
PKey rsaKey(const std::string& n, const std::string& e) {
    BN bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr));
    BN be(BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr));
    if (!bn || !be || BN_num_bits(bn.get()) < 2048) return nullptr;
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    if (!bld) return nullptr;
    OSSL_PARAM* params = nullptr;
    if (OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn.get()) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be.get())) {
        params = OSSL_PARAM_BLD_to_param(bld);
    }
    OSSL_PARAM_BLD_free(bld);
    if (!params) return nullptr;
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (pctx && EVP_PKEY_fromdata_init(pctx) > 0) EVP_PKEY_fromdata(pctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(pctx);
    OSSL_PARAM_free(params);
    return PKey(key);
}

bool verifyRS256(EVP_PKEY* key, std::string_view input, const std::string& sig) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (!md) return false;
    // With no padding set, an RSA key verifies PKCS#1 v1.5, which RS256 requires. The results are
    // compared with 1 because errors can be negative, which would count as true.
    bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                               reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

// The RSA keys of the issuer's key set that may have signed a token with this key ID.
core::Result<std::vector<PKey>> fetchKeys(const core::Context& ctx, const http::Client& client,
                                          const std::string& issuer, const std::string* kid) {
    http::Request req;
    req.url = issuer + "/.well-known/jwks.json";
    req.headers.emplace_back("Accept", "application/json");
    auto answer = client.send(ctx, req);
    if (!answer) return answer.error();
    if ((*answer)->status() != 200) return invalid();
    auto body = http::readUpTo(**answer, kKeySetLimit);
    if (!body) return body.error();
    auto doc = parseJSON(*body);
    if (!doc || !doc->is_object()) return invalid();
    const json* keys = field(*doc, "keys");
    if (!keys || !keys->is_array()) return invalid();
    std::vector<PKey> out;
    // An entry that is malformed or of another kind is skipped, not fatal, so one odd key does not
    // block the others; if none is left, the empty list makes verifyIDToken refuse the token.
    for (const auto& k : *keys) {
        std::string kty, keyID, use, alg, n, e;
        if (!k.is_object() || !readText(k, "kty", kty) || !readText(k, "kid", keyID) || !readText(k, "use", use) ||
            !readText(k, "alg", alg) || !readText(k, "n", n) || !readText(k, "e", e)) {
            continue;
        }
        if (kty != "RSA" || (!use.empty() && use != "sig") || (!alg.empty() && alg != "RS256")) continue;
        if (kid && keyID != *kid) continue;
        std::string nb, eb;
        if (!base64urlDecode(n, nb) || !base64urlDecode(e, eb)) continue;
        if (PKey key = rsaKey(nb, eb)) out.push_back(std::move(key));
    }
    return out;
}

// A missing optional claim succeeds and leaves out untouched, so the caller's 0 goes on meaning
// absent; a claim of the wrong type fails even when optional.
bool numericDate(const json& claims, const char* name, bool required, double& out) {
    auto it = claims.find(name);
    if (it == claims.end()) return !required;
    if (!it->is_number()) return false;
    out = it->get<double>();
    return true;
}

}  // namespace

std::string base64url(std::string_view bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left gives two characters, two give three: "M" (0x4D) becomes 19 and 16, so "TQ".
    if (std::size_t rest = bytes.size() - i) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        if (rest == 2) out += table[(v >> 6) & 63];
    }
    return out;
}

bool base64urlDecode(std::string_view text, std::string& out) {
    out.clear();
    // A single leftover character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return false;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-') v = 62;
        else if (c == '_') v = 63;
        else return false;
        // At most 12 of the low bits are still needed here; older ones shift out at the top, which
        // is well defined for unsigned.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // For example, "TQ" leaves four zero bits and passes, while "TR" would decode to the same byte
    // but leaves 0001 and is refused.
    return (acc & ((1u << bits) - 1)) == 0;  // no stray bits: one text per byte string
}

core::Result<json> verifyIDToken(const core::Context& ctx, const http::Client& client, std::string_view token,
                                  const IDTokenCheck& check) {
    auto dot1 = token.find('.');
    // dot2 also becomes npos when the first dot is missing, so the next test covers both; a third
    // dot is refused too.
    auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) return invalid();
    std::string headerText, payloadText, sig;
    if (!base64urlDecode(token.substr(0, dot1), headerText) ||
        !base64urlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1), payloadText) ||
        !base64urlDecode(token.substr(dot2 + 1), sig)) {
        return invalid();
    }
    auto header = parseJSON(headerText);
    if (!header || !header->is_object()) return invalid();
    // Only RS256: "none", HMAC with a public key as secret, and every other algorithm are refused.
    auto alg = header->find("alg");
    if (alg == header->end() || !alg->is_string() || *alg != "RS256") return invalid();
    std::string kid;
    const std::string* wantKid = nullptr;
    if (auto k = header->find("kid"); k != header->end()) {
        if (!k->is_string()) return invalid();
        kid = k->get<std::string>();
        wantKid = &kid;
    }

    auto keys = fetchKeys(ctx, client, check.issuer, wantKid);
    if (!keys) return keys.error();
    // The signature covers the encoded header and payload with the dot between them, not the
    // decoded text.
    std::string_view signingInput = token.substr(0, dot2);
    bool verified = false;
    for (const auto& key : *keys) {
        if (verifyRS256(key.get(), signingInput, sig)) {
            verified = true;
            break;
        }
    }
    if (!verified) return invalid();

    auto claims = parseJSON(payloadText);
    if (!claims || !claims->is_object()) return invalid();
    auto iss = claims->find("iss");
    if (iss == claims->end() || !iss->is_string() || *iss != check.issuer) return invalid();
    auto aud = claims->find("aud");
    bool audOK = false;
    if (aud != claims->end() && aud->is_string()) audOK = *aud == check.audience;
    if (aud != claims->end() && aud->is_array()) {
        for (const auto& a : *aud) audOK = audOK || (a.is_string() && a == check.audience);
    }
    // An empty expected audience is refused even if the token's aud is empty as well.
    if (!audOK || check.audience.empty()) return invalid();

    double exp = 0, iat = 0, nbf = 0;
    if (!numericDate(*claims, "exp", true, exp) || !numericDate(*claims, "iat", false, iat) ||
        !numericDate(*claims, "nbf", false, nbf)) {
        return invalid();
    }
    double now = std::chrono::duration<double>(check.now.time_since_epoch()).count();
    double leeway = std::chrono::duration<double>(kLeeway).count();
    // At now = 1000, exp 1000 is already expired, nbf or iat 1300 still passes with the 300
    // seconds of leeway, and 1301 does not. Zero stands for an absent nbf or iat.
    if (now >= exp || (nbf != 0 && now + leeway < nbf) || (iat != 0 && now + leeway < iat)) return invalid();

    auto nonce = claims->find("nonce");
    if (nonce == claims->end() || !nonce->is_string()) return invalid();
    const auto& n = nonce->get_ref<const std::string&>();
    // Lengths come first because CRYPTO_memcmp reads n.size() bytes from both sides; its time does
    // not depend on where they differ.
    if (n.size() != check.nonce.size() || CRYPTO_memcmp(n.data(), check.nonce.data(), n.size()) != 0) return invalid();
    if (auto sub = claims->find("sub"); sub != claims->end() && !sub->is_string()) return invalid();
    return *claims;
}

}  // namespace tavrick::chatgpt
