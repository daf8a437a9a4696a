/*
 * Reads the system clock unless a replacement function is installed. One mutex guards that shared
 * function. Each ScopedClock keeps the function it displaced and puts it back, so nested guards
 * must end in reverse order.
 */
#include "core/clock.h"

#include <mutex>
#include <utility>

namespace tavrick::core {
namespace {
std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
std::function<TimePoint()>& clockFn() {
    static std::function<TimePoint()> fn;
    return fn;
}
}  // namespace

TimePoint now() {
    {
        std::lock_guard lock(clockMutex());
        // Runs with the mutex held, so the replacement must not call now() itself.
        if (clockFn()) return clockFn()();
    }
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

ScopedClock::ScopedClock(std::function<TimePoint()> clock) {
    std::lock_guard lock(clockMutex());
    previous_ = std::exchange(clockFn(), std::move(clock));
}

ScopedClock::~ScopedClock() {
    std::lock_guard lock(clockMutex());
    clockFn() = std::move(previous_);
}

}  // namespace tavrick::core
