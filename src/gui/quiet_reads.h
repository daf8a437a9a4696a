// Reads whose answer a page only shows (the account list of the Recaps page's plan line): unlike a
// ChatGPT action they set no busy state, offer nothing to cancel and never hold up a quit. Each runs
// on a thread of its own; its answer runs on the creating thread's event loop, unless the owner is
// gone by then.
#pragma once

#include <functional>
#include <memory>

#include "core/context.h"

namespace tavrick::gui {

class QuietReads {
public:
    // What a read hands back, to run on the creating thread.
    using Apply = std::function<void()>;
    using Read = std::function<Apply(const core::Context& ctx)>;

    QuietReads();  // on the thread that applies the answers
    // Cancels the reads under way and drops every answer not yet applied; does not wait for them.
    ~QuietReads();
    QuietReads(const QuietReads&) = delete;
    QuietReads& operator=(const QuietReads&) = delete;

    void start(Read read);

private:
    struct gate;
    std::shared_ptr<gate> gate_;
};

}  // namespace tavrick::gui
