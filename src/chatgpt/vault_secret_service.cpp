// The credential vault on the freedesktop Secret Service (gnome-keyring, KWallet) through libsecret.
#include <libsecret/secret.h>

#include "build_config.h"
#include "chatgpt/vault.h"

namespace tavrick::chatgpt {

namespace {

// The attribute names here must match those passed by Load and Save. The null entry ends the list.
const SecretSchema* schema() {
    // Items are found by service and account alone, like generic passwords elsewhere.
    static const SecretSchema s = {
        tavrick::build::kAppID,
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes ownership of err and frees it once the message is copied; a null err gives the general
// message.
core::Error fromGError(GError* err) {
    core::Error e(err && err->message ? err->message : "secret service failure");
    if (err) g_error_free(err);
    return e;
}

class SecretServiceVault final : public Vault {
public:
    explicit SecretServiceVault(std::string service) : service_(std::move(service)) {}

    core::Result<std::string> Load() override {
        GError* err = nullptr;
        // Blocks until the service answers; the null cancellable means that no context can
        // interrupt it. The final nullptr ends the attribute pairs.
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &err, "service", service_.c_str(),
                                                    "account", kVaultAccount, nullptr);
        // Checked before the secret, because a null secret alone means that nothing is stored,
        // which is no failure.
        if (err) {
            if (secret) secret_password_free(secret);
            return fromGError(err);
        }
        if (!secret) return std::string();
        std::string out(secret);
        secret_password_free(secret);  // wipes the copy libsecret held
        return out;
    }

    core::Status Save(const std::string& text) override {
        GError* err = nullptr;
        // An item with the same service and account is replaced, so there is one per service name.
        // The text is passed as a C string and must not contain a NUL byte.
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kVaultLabel, text.c_str(),
                                                 nullptr, &err, "service", service_.c_str(), "account",
                                                 kVaultAccount, nullptr);
        // err may still be null here, which fromGError allows.
        if (!ok || err) return fromGError(err);
        return core::ok();
    }

private:
    std::string service_;
};

}  // namespace

std::unique_ptr<Vault> platformVault(std::string service) {
    return std::make_unique<SecretServiceVault>(std::move(service));
}

}  // namespace tavrick::chatgpt
