// The secret store holding the credential document: one item per configuration folder.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"

namespace tavrick::chatgpt {

class Vault {
public:
    virtual ~Vault() = default;
    // The stored document, or "" when nothing is stored yet.
    virtual core::Result<std::string> Load() = 0;
    // Stores the document, replacing any earlier one.
    virtual core::Status Save(const std::string& text) = 0;
};

inline constexpr const char* kVaultAccount = "oauth";
inline constexpr const char* kVaultLabel = "Tavrick ChatGPT";

// The application identifier, ".chatgpt." and the first 8 bytes of SHA-256(directory) in hex.
std::string serviceName(const std::string& absoluteDir);

// The platform's secret store (Secret Service on Linux, the Keychain on macOS) for one service name.
std::unique_ptr<Vault> platformVault(std::string service);

}  // namespace tavrick::chatgpt
