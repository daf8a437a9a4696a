// Turns Ctrl-C (SIGINT) and SIGTERM into the cancellation of a context, for commands that wait on the
// network. The signals are blocked in every thread and taken by one watcher thread, so no work runs in
// a signal handler.
#pragma once

#include <atomic>
#include <thread>

#include "core/context.h"

namespace tavrick::recorder {

class InterruptCancels {
public:
    // Construct before any other thread starts (threads inherit the blocked signals).
    InterruptCancels();
    ~InterruptCancels();
    InterruptCancels(const InterruptCancels&) = delete;
    InterruptCancels& operator=(const InterruptCancels&) = delete;

    const core::Context& context() const { return ctx_; }
    // True once a signal arrived (and the context was cancelled).
    bool interrupted() const { return interrupted_.load(); }

private:
    core::Context ctx_ = core::Context::background();
    core::Context::CancelFunc cancel_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

}  // namespace tavrick::recorder
