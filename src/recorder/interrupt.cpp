/*
 * Blocks SIGINT and SIGTERM in the constructing thread and starts a watcher that takes them with
 * sigtimedwait, cancels the context, and then repeats the stop call until the destructor sets
 * stop_ and joins.
 */
#include "recorder/interrupt.h"

#include <signal.h>

#include <ctime>

namespace tavrick::recorder {

namespace {
sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

InterruptCancels::InterruptCancels(std::function<void()> stop) : stop_work_(std::move(stop)) {
    auto [ctx, cancel] = core::Context::withCancel(core::Context::background());
    ctx_ = ctx;
    cancel_ = cancel;
    sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher_ = std::thread([this, set] {
        // Polls for the stop flag a few times a second; a signal is taken at once.
        const timespec tick{0, 100 * 1000 * 1000};
        while (!stop_.load()) {
            if (sigtimedwait(&set, nullptr, &tick) > 0) {
                interrupted_.store(true);
                cancel_();
                break;
            }
        }
        // If the destructor ended the wait, stop_ is already true and the loop below does not run,
        // so stop_work_ is called only after a signal.
        if (!stop_work_) return;
        const timespec again{0, 10 * 1000 * 1000};
        while (!stop_.load()) {
            stop_work_();
            nanosleep(&again, nullptr);
        }
    });
}

InterruptCancels::~InterruptCancels() {
    stop_.store(true);
    watcher_.join();
}

}  // namespace tavrick::recorder
