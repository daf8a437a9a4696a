#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"

namespace tavrick::core {
namespace {

using namespace std::chrono_literals;
using Clock = Context::Clock;

TEST(Context, CancelEndsChildrenButNotParent) {
    auto root = Context::background();
    auto [parent, cancelParent] = Context::withCancel(root);
    auto [child, cancelChild] = Context::withCancel(parent);
    auto [grandchild, cancelGrandchild] = Context::withTimeout(child, 1h);

    cancelChild();
    EXPECT_EQ(child.err().error().message(), "context canceled");
    EXPECT_EQ(grandchild.err().error().message(), "context canceled");
    EXPECT_TRUE(parent.err().ok());
    EXPECT_TRUE(root.err().ok());

    cancelParent();
    cancelParent();  // idempotent
    EXPECT_TRUE(parent.done());

    // A child of an ended context starts ended.
    auto [late, cancelLate] = Context::withCancel(parent);
    EXPECT_EQ(late.err().error().message(), "context canceled");
}

TEST(Context, DeadlineIsInheritedAndReportedAsExceeded) {
    auto [parent, cancel] = Context::withTimeout(Context::background(), 30ms);
    auto [child, cancelChild] = Context::withTimeout(parent, 1h);
    ASSERT_TRUE(child.deadline().has_value());
    EXPECT_EQ(child.deadline(), parent.deadline());  // the earlier one wins

    Status s = child.sleep(10s);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "context deadline exceeded");
    EXPECT_EQ(parent.err().error().message(), "context deadline exceeded");

    // Cancelling after the deadline keeps the first reason.
    cancel();
    EXPECT_EQ(parent.err().error().message(), "context deadline exceeded");
}

TEST(Context, WaitsEndAtOnceOnCancel) {
    auto [ctx, cancel] = Context::withCancel(Context::background());
    std::thread t([cancel = cancel] {
        std::this_thread::sleep_for(30ms);
        cancel();
    });
    auto start = Clock::now();
    Status s = ctx.sleep(60s);
    auto took = Clock::now() - start;
    t.join();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "context canceled");
    EXPECT_LT(took, 20s);  // far from both the moment it takes and the minute asked for

    // An ended context does not sleep at all.
    EXPECT_FALSE(ctx.sleep(10s).ok());
    // A running one sleeps the time and reports OK.
    EXPECT_TRUE(Context::background().sleep(1ms).ok());
}

TEST(Context, WaitReturnsOnPredicateTimeoutOrCancel) {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    auto [ctx, cancel] = Context::withCancel(Context::background());

    std::thread producer([&] {
        std::this_thread::sleep_for(20ms);
        std::lock_guard g(m);
        ready = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(ctx.wait(lock, cv, [&] { return ready; }));
    }
    producer.join();

    {
        std::unique_lock lock(m);
        EXPECT_FALSE(ctx.wait(lock, cv, [] { return false; }, 10ms));
        EXPECT_TRUE(ctx.err().ok());
    }

    std::thread canceller([cancel = cancel] {
        std::this_thread::sleep_for(20ms);
        cancel();
    });
    {
        std::unique_lock lock(m);
        EXPECT_FALSE(ctx.wait(lock, cv, [] { return false; }));
        EXPECT_TRUE(ctx.done());
    }
    canceller.join();
}

TEST(Context, CancelCallbacksRunOnceAndUnregister) {
    auto [ctx, cancel] = Context::withCancel(Context::background());
    std::atomic<int> kept = 0, dropped = 0;
    auto reg = ctx.onCancel([&] { ++kept; });
    { auto gone = ctx.onCancel([&] { ++dropped; }); }
    cancel();
    cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
    auto after = ctx.onCancel([&] { ++dropped; });
    EXPECT_EQ(dropped, 0);
}


// A waiter that lives on the heap and is gone as soon as its wait returns, like sleep()'s own mutex and
// condition variable, or a transfer's handles.
struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    int woken = 0;
};

TEST(Context, ReleasedRegistrationNeverRunsLater) {
    // Cancellations race registrations being released; a callback may only ever run before the release
    // returns. Under the address sanitizer a late callback is also a use after free.
    std::atomic<int> late = 0;
    auto until = Clock::now() + 700ms;
    for (int round = 0; Clock::now() < until; ++round) {
        auto [ctx, cancel] = Context::withCancel(Context::background());
        auto w = std::make_unique<Waiter>();
        auto released = std::make_shared<std::atomic<bool>>(false);
        auto reg = ctx.onCancel([w = w.get(), released, &late] {
            std::this_thread::yield();  // a callback that takes a moment widens the window
            if (*released) ++late;
            ++w->woken;
        });
        std::thread canceller([cancel = cancel] { cancel(); });
        if (round % 2) std::this_thread::yield();
        reg = {};
        *released = true;
        w.reset();
        canceller.join();
    }
    EXPECT_EQ(late, 0);
}

TEST(Context, CancelsRacingTimedWaits) {
    // Many short waits, each ended by its time-out or by a cancellation at about the same moment; the
    // waits' mutexes and condition variables are gone once they return.
    std::mt19937 rng(7);
    auto until = Clock::now() + 700ms;
    while (Clock::now() < until) {
        std::vector<std::pair<Context, Context::CancelFunc>> contexts;
        for (int i = 0; i < 8; ++i) contexts.push_back(Context::withCancel(Context::background()));
        std::vector<std::thread> threads;
        for (auto& [ctx, cancel] : contexts) {
            auto wait = std::chrono::microseconds(rng() % 400);
            auto delay = std::chrono::microseconds(rng() % 400);
            threads.emplace_back([ctx = ctx, wait] {
                auto w = std::make_unique<Waiter>();
                std::unique_lock lock(w->m);
                ctx.wait(lock, w->cv, [&] { return w->woken > 0; }, wait);
            });
            threads.emplace_back([cancel = cancel, delay] {
                std::this_thread::sleep_for(delay);
                cancel();
            });
            threads.emplace_back([ctx = ctx, wait] { (void)ctx.sleep(wait); });
        }
        for (auto& t : threads) t.join();
    }
}

TEST(Context, ACallbackMayReleaseItsOwnRegistration) {
    auto [ctx, cancel] = Context::withCancel(Context::background());
    Context::Registration reg;
    bool ran = false;
    reg = ctx.onCancel([&] {
        ran = true;
        reg = {};  // on the cancelling thread: must not wait for itself
    });
    cancel();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tavrick::core
