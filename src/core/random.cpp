#include "core/random.h"

#include <openssl/rand.h>
#include <pthread.h>

#include <atomic>
#include <cstring>

namespace tavrick::core {

Result<std::string> randomBytes(std::size_t n) {
    std::string out(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        return Error("secure random source unavailable");
    }
    return out;
}

namespace {

// Bumped in a forked child, so that a pool filled before the fork is never drawn from twice.
std::atomic<unsigned> forkGeneration{0};

// Random bytes for identifiers, drawn from the secure source in blocks: one call per identifier
// costs more than the rest of an insert when the recorder imports thousands of commits.
class IDBytes {
public:
    Status take(unsigned char* out, std::size_t n) {
        static const bool registered = [] {
            ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
            return true;
        }();
        (void)registered;
        unsigned gen = forkGeneration.load(std::memory_order_relaxed);
        if (gen != generation_ || left_ < n) {
            if (RAND_bytes(pool_, sizeof pool_) != 1) return Error("secure random source unavailable");
            left_ = sizeof pool_;
            generation_ = gen;
        }
        unsigned char* from = pool_ + sizeof pool_ - left_;
        std::memcpy(out, from, n);
        std::memset(from, 0, n);
        left_ -= n;
        return ok();
    }

private:
    unsigned char pool_[26 * 64];
    std::size_t left_ = 0;
    unsigned generation_ = 0;
};

}  // namespace

Result<std::string> newID() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    thread_local IDBytes pool;
    unsigned char bytes[26];
    if (auto st = pool.take(bytes, sizeof bytes); !st) return st.error();
    std::string id(26, '\0');
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = kAlphabet[bytes[i] & 0x1f];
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
