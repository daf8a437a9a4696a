#include "core/random.h"

#include <openssl/rand.h>

namespace tavrick::core {

Result<std::string> randomBytes(std::size_t n) {
    std::string out(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        return Error("secure random source unavailable");
    }
    return out;
}

Result<std::string> newID() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    auto bytes = randomBytes(26);
    if (!bytes) return bytes.error();
    std::string id(26, '\0');
    for (std::size_t i = 0; i < id.size(); ++i) {
        id[i] = kAlphabet[static_cast<unsigned char>((*bytes)[i]) & 0x1f];
    }
    return id;
}

Result<std::string> newUUIDv4() {
    auto bytes = randomBytes(16);
    if (!bytes) return bytes.error();
    auto& b = *bytes;
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        auto c = static_cast<unsigned char>(b[i]);
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
    return out;
}

}  // namespace tavrick::core
