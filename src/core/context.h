// Cancellation contexts: a signal with an optional deadline that flows from a caller to everything it
// starts. A child ends with its parent; waits and transfers bound to a context end as soon as it does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/error.h"

namespace tavrick::core {

inline constexpr const char* kContextCanceled = "context canceled";
inline constexpr const char* kDeadlineExceeded = "context deadline exceeded";

class Context {
public:
    using Clock = std::chrono::steady_clock;
    using CancelFunc = std::function<void()>;

    // A context that never ends.
    static Context background();
    // A child that also ends when the returned function is called (idempotent, thread-safe).
    static std::pair<Context, CancelFunc> withCancel(const Context& parent);
    // A child that also ends at the deadline (or earlier, with the parent or the cancel function).
    static std::pair<Context, CancelFunc> withDeadline(const Context& parent, Clock::time_point deadline);
    static std::pair<Context, CancelFunc> withTimeout(const Context& parent, Clock::duration timeout);

    // OK while the context runs; then "context canceled" or "context deadline exceeded", for good.
    Status err() const;
    bool done() const { return !err().ok(); }
    // The earliest deadline of this context and its ancestors.
    std::optional<Clock::time_point> deadline() const;

    // Sleeps for d; returns the context's error as soon as it ends first.
    Status sleep(Clock::duration d) const;

    // Waits on cv (with lock held) until pred() holds, the context ends, or the optional time-out passes.
    // Returns true when pred() holds. The condition variable is notified on cancellation.
    bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<bool()>& pred,
              std::optional<Clock::duration> timeout = std::nullopt) const;

    struct State;
    // Runs fn once, on the cancelling thread, when the context (or an ancestor) is cancelled after this
    // call. A passed deadline runs nothing: waits bound themselves by deadline(). When the context has
    // already ended fn is not run, so check err() after registering. Ends with the handle: releasing it
    // (destroying or reassigning) waits for fn when it is running on another thread, so fn never runs
    // after the release returns. Release it without holding a lock that fn takes.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&&) noexcept = default;
        Registration& operator=(Registration&&) noexcept;
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        friend class Context;
        // False, without releasing, when fn runs on another thread and wait is false.
        bool release(bool wait);
        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };
    [[nodiscard]] Registration onCancel(std::function<void()> fn) const;

private:
    explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
};

}  // namespace tavrick::core
