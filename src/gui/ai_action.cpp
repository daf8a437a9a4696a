/*
 * Runs ChatGPT work through hooks.background or the quiet reads and brings the results back
 * through hooks.post, where the shared a.ai state is updated. The busy flag admits one action at a
 * time, and the actions counter tells a quiet read that an action began after it. loadProfiles
 * leaves the state alone and returns its change as a callback for aiAction to run.
 */
#include "gui/ai_action.h"

#include <memory>
#include <utility>

#include "chatgpt/client.h"
#include "gui/app.h"
#include "gui/quiet_reads.h"
#include "locales/messages.h"

namespace tavrick::gui {

void aiAction(app& a, aiActionFunc action) {
    if (a.ai.busy) return;
    a.ai.busy = true;
    ++a.ai.actions;
    a.ai.err.clear();
    auto [ctx, cancel] = core::Context::withCancel(core::Context::background());
    a.ai.cancel = cancel;
    app* self = &a;
    a.hooks.background([self, ctx = ctx, cancel = cancel, action = std::move(action)]() mutable {
        aiOutcome out = action(ctx);
        // Only the context's own cancellation reads as "cancelled": an action that turned it into
        // another message (a stream cut short) keeps that message.
        const bool cancelled = out.err && !ctx.err().ok() && out.err->message() == core::kContextCanceled;
        // Must follow the test above, because this call itself puts the context into the cancelled
        // state.
        cancel();
        self->hooks.post([self, out = std::move(out), cancelled]() {
            // busy and cancel are reset before apply runs, so apply can start another action
            // without being turned away or losing the new cancel.
            self->ai.busy = false;
            self->ai.cancel = nullptr;
            if (out.apply) out.apply();
            if (out.err) self->ai.err = cancelled ? locales::Cancelled() : out.err->message();
        });
    });
}

void readProfiles(app& a) {
    if (!a.ai.client || !a.quietReads || a.ai.loaded || a.ai.busy || a.ai.reading) return;
    a.ai.reading = true;
    app* self = &a;
    a.quietReads->start([self, client = a.ai.client, actions = a.ai.actions](const core::Context& ctx) -> QuietReads::Apply {
        auto list = std::make_shared<core::Result<chatgpt::ProfileList>>(client->Profiles(ctx));
        return [self, actions, list] {
            self->hooks.post([self, actions, list] {
                // Cleared even when the answer is dropped; otherwise no later quiet read could
                // start.
                self->ai.reading = false;
                // A failure says nothing here (it is no action of the user's); Settings reads again.
                if (!*list || self->ai.actions != actions || self->ai.busy) return;
                self->ai.profiles = std::move((*list)->profiles);
                self->ai.active = std::move((*list)->active);
                self->ai.welcome = (*list)->welcome;
                self->ai.loaded = true;
            });
        };
    });
}

aiOutcome loadProfiles(app& a, chatgpt::Client& client, const core::Context& ctx) {
    auto list = client.Profiles(ctx);
    // Without an apply callback, a failed reload keeps the accounts already shown.
    if (!list) return {nullptr, list.error()};
    app* self = &a;
    // The callback moves the lists out of its own copy, so it is good for one run.
    return {[self, l = std::move(*list)]() mutable {
                self->ai.profiles = std::move(l.profiles);
                self->ai.active = std::move(l.active);
                self->ai.welcome = l.welcome;
                self->ai.loaded = true;
            },
            std::nullopt};
}

}  // namespace tavrick::gui
