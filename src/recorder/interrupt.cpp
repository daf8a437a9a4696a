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

InterruptCancels::InterruptCancels() {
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
                return;
            }
        }
    });
}

InterruptCancels::~InterruptCancels() {
    stop_.store(true);
    watcher_.join();
}

}  // namespace tavrick::recorder
