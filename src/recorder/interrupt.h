// Turns Ctrl-C (SIGINT) and SIGTERM into the cancellation of a context, for commands that wait on the
// network, and into a call that stops the store's running statement, for commands that write files.
// The signals are blocked in every thread and taken by one watcher thread, so no work runs in a signal
// handler and the command ends by its own path, removing what it had half written.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "core/context.h"

namespace tavrick::recorder {

class InterruptCancels {
public:
    // Construct before any other thread starts (threads inherit the blocked signals). Once a signal
    // came, stop is called from the watcher every few milliseconds until this is destroyed: an interrupt
    // of a statement that lands between two statements is lost, the next call stops the next one. It
    // must stay callable for this object's whole life.
    explicit InterruptCancels(std::function<void()> stop = {});
    ~InterruptCancels();
    InterruptCancels(const InterruptCancels&) = delete;
    InterruptCancels& operator=(const InterruptCancels&) = delete;

    const core::Context& context() const { return ctx_; }
    // True once a signal arrived (and the context was cancelled).
    bool interrupted() const { return interrupted_.load(); }

private:
    core::Context ctx_ = core::Context::background();
    core::Context::CancelFunc cancel_;
    std::function<void()> stop_work_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

}  // namespace tavrick::recorder
