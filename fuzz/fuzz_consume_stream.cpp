// Feeds arbitrary bytes to the event-stream reader, delivered in pieces whose sizes the input chooses.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chatgpt/client.h"

using namespace tavrick;

namespace {

class PiecewiseResponse final : public chatgpt::http::Response {
public:
    // Keeps the pointer without copying, so data has to outlive the response.
    PiecewiseResponse(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
    int status() const override { return 200; }
    std::string header(std::string_view) const override { return {}; }
    core::Result<std::size_t> read(char* dst, std::size_t n) override {
        // piece_ is at least 1, so for n above 0 a result of 0 means the input is used up: 100
        // bytes in pieces of 40 arrive as 40, 40, 20, 0.
        std::size_t k = std::min({n, piece_, size_ - pos_});
        std::memcpy(dst, data_ + pos_, k);
        pos_ += k;
        return k;
    }

private:
    const uint8_t* data_;
    size_t size_, piece_, pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks a size from 1 to 64 (63 gives 64, 64 gives 1 again) and is not part of
    // the stream.
    size_t piece = 1 + data[0] % 64;
    PiecewiseResponse r(data + 1, size - 1, piece);
    size_t total = 0;
    auto s = chatgpt::consumeStream(r, "req_fuzz", [&](std::string_view d) { total += d.size(); });
    if (total > 2097152) std::abort();  // the output limit must hold whatever arrives
    // The stream may fail, but never without a message.
    if (!s.ok() && s.error().message().empty()) std::abort();
    return 0;
}
