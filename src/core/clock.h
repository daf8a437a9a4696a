// The program's one source of "now", replaceable so tests run at fixed instants.
#pragma once

#include <chrono>
#include <functional>

namespace tavrick::core {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

TimePoint now();

// Replaces the clock until the returned guard is destroyed. Tests only; not thread-safe against now().
class ScopedClock {
public:
    explicit ScopedClock(std::function<TimePoint()> clock);
    explicit ScopedClock(TimePoint fixed) : ScopedClock([fixed] { return fixed; }) {}
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::function<TimePoint()> previous_;
};

}  // namespace tavrick::core
