/*
 * Derives a stable secret-store name from a folder path. The path is hashed byte for byte, so two
 * spellings of one folder give two names.
 */
#include "chatgpt/vault.h"

#include <openssl/sha.h>

#include "build_config.h"

namespace tavrick::chatgpt {

std::string serviceName(const std::string& absoluteDir) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(absoluteDir.data()), absoluteDir.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out = std::string(build::kAppID) + ".chatgpt.";
    for (int i = 0; i < 8; ++i) {
        // High four bits first: 0xA7 becomes "a7".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace tavrick::chatgpt
