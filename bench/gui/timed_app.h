// A QApplication that times every top-level event delivery: the UI thread is busy for exactly that
// long, so the longest one is the longest stall a user could meet. SLOW=1 names every event over
// slowAfter on standard error.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QApplication>

namespace tavrick::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class TimedApp : public QApplication {
public:
    TimedApp(int& argc, char** argv, Clock::duration slowAfter) : QApplication(argc, argv), slowAfter_(slowAfter) {}
    bool notify(QObject* o, QEvent* e) override {
        const char* cls = o->metaObject()->className();  // read now: the event may delete o
        const int type = static_cast<int>(e->type());
        if (depth_++ == 0) start_ = Clock::now();
        const bool r = QApplication::notify(o, e);
        if (--depth_ == 0) {
            const auto end = Clock::now();
            const auto took = end - start_;
            longest = std::max(longest, took);
            if (took > std::chrono::microseconds(200)) lastBusy = end;
            if (slow_ && took > slowAfter_) std::fprintf(stderr, "  slow %.1f ms: %s, event type %d\n", ms(took), cls, type);
        }
        return r;
    }
    Clock::duration longest{};
    // The end of the last event that kept the thread busy (over 0.2 ms).
    Clock::time_point lastBusy;

private:
    const Clock::duration slowAfter_;
    const bool slow_ = qEnvironmentVariableIsSet("SLOW");
    int depth_ = 0;
    Clock::time_point start_;
};

}  // namespace tavrick::bench
