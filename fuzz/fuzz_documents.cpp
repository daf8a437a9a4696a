// Feeds arbitrary bytes to the credential document decoder (a decoded document must survive a round
// trip unchanged) and, as an error answer, to responseError (whose texts must pass the safe-code rule).
#include <cstdint>
#include <cstdlib>

#include "chatgpt/client.h"
#include "chatgpt/credential.h"

using namespace tavrick;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto doc = chatgpt::decodeState(text); doc.ok()) {
        auto again = chatgpt::decodeState(chatgpt::encodeState(*doc));
        if (!again.ok() || !(*again == *doc)) std::abort();
    }

    int status = size ? 400 + data[0] % 200 : 500;
    std::string id(text.substr(0, std::min<size_t>(size, 8)));
    chatgpt::http::MemoryResponse answer(status, {{"x-request-id", id}}, std::string(text));
    core::Error e = chatgpt::responseError(answer);
    const core::ServiceInfo* info = e.service();
    if (!info || info->status != status) std::abort();
    if (chatgpt::safeCode(info->code) != info->code || chatgpt::safeCode(info->requestID) != info->requestID) {
        std::abort();
    }
    return 0;
}
