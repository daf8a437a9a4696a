#include "chatgpt/vault.h"

#include <openssl/sha.h>

#include <cstdlib>

#include "build_config.h"

namespace tavrick::chatgpt {

std::string serviceName(const std::string& absoluteDir) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(absoluteDir.data()), absoluteDir.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out = std::string(build::kAppID) + ".chatgpt.";
    for (int i = 0; i < 8; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

core::Result<std::string> userConfigDir() {
    const char* home = std::getenv("HOME");
#ifdef __APPLE__
    if (!home || !*home) return core::Error("$HOME is not defined");
    return std::string(home) + "/Library/Application Support";
#else
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        if (xdg[0] != '/') return core::Error("path in $XDG_CONFIG_HOME is relative");
        return std::string(xdg);
    }
    if (!home || !*home) return core::Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
    return std::string(home) + "/.config";
#endif
}

}  // namespace tavrick::chatgpt
