// The connection's HTTP client on libcurl: one total time-out per request, redirects never followed,
// the answer body pulled by the caller as it arrives, transfers that end at once when the context does.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace tavrick::chatgpt::http {

// send() fails with exactly this message when the request cannot be built (bad URL, method or header).
inline constexpr const char* kInvalidRequest = "invalid request";

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

// An answer: status and headers, then the body read piece by piece.
class Response {
public:
    virtual ~Response() = default;
    virtual int status() const = 0;
    // The first value of the header, matched without regard to case; "" when absent.
    virtual std::string header(std::string_view name) const = 0;
    // Up to n bytes of the body; 0 at its end. Fails when the transfer failed, timed out or was cancelled.
    virtual core::Result<std::size_t> read(char* dst, std::size_t n) = 0;
};

// Reads at most limit bytes of the body (what lies beyond is left unread).
core::Result<std::string> readUpTo(Response& r, std::size_t limit);

// An answer held in memory: for tests and fuzzing of the readers.
class MemoryResponse final : public Response {
public:
    MemoryResponse(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body)
        : status_(status), headers_(std::move(headers)), body_(std::move(body)) {}
    int status() const override { return status_; }
    std::string header(std::string_view name) const override;
    core::Result<std::size_t> read(char* dst, std::size_t n) override;

private:
    int status_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
    std::size_t pos_ = 0;
};

class Client {
public:
    // proxy: when set, every request is tunnelled through this HTTP proxy with CONNECT, whatever the
    // environment says; otherwise libcurl follows the environment's proxy variables.
    explicit Client(std::chrono::milliseconds timeout, std::string proxy = {})
        : timeout_(timeout), proxy_(std::move(proxy)) {}
    // Sends the request and returns once the answer's headers are in. Errors: kInvalidRequest, the
    // context's error when it ended, or a transport failure.
    core::Result<std::unique_ptr<Response>> send(const core::Context& ctx, const Request& req) const;

private:
    std::chrono::milliseconds timeout_;
    std::string proxy_;
};

}  // namespace tavrick::chatgpt::http
