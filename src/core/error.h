// Error values and Result<T>: every fallible operation returns one instead of throwing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tavrick::core {

// A refused request of an OpenAI service: its safe code, HTTP status and request id.
struct ServiceInfo {
    std::string code;
    int status = 0;
    std::string requestID;
};

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, ServiceInfo service)
        : message_(std::move(message)), service_(std::make_shared<ServiceInfo>(std::move(service))) {}

    // "prefix: inner", keeping the inner error (and its service info) recognisable.
    static Error wrap(std::string_view prefix, const Error& inner);

    const std::string& message() const { return message_; }
    const Error* inner() const { return inner_.get(); }
    // The service info of this error or of any error it wraps.
    const ServiceInfo* service() const;

    // True when this error or any error it wraps has exactly this message.
    bool is(std::string_view message) const;
    bool is(const Error& other) const { return is(other.message()); }

private:
    std::string message_;
    std::shared_ptr<const Error> inner_;
    std::shared_ptr<const ServiceInfo> service_;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // By value, so `for (auto& x : *call())` does not dangle.
    T value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : err_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *err_; }

private:
    std::optional<Error> err_;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace tavrick::core
