#include "gui/ai_action.h"

#include <memory>
#include <utility>

#include "chatgpt/client.h"
#include "gui/app.h"
#include "gui/quiet_reads.h"
#include "locales/messages.h"

namespace tavrick::gui {

void aiAction(app& a, aiActionFunc action) {
    if (a.aiBusy) return;
    a.aiBusy = true;
    ++a.aiActions;
    a.aiErr.clear();
    auto [ctx, cancel] = core::Context::withCancel(core::Context::background());
    a.aiCancel = cancel;
    app* self = &a;
    a.background([self, ctx = ctx, cancel = cancel, action = std::move(action)]() mutable {
        aiOutcome out = action(ctx);
        // Only the context's own cancellation reads as "cancelled": an action that turned it into
        // another message (a stream cut short) keeps that message.
        const bool cancelled = out.err && !ctx.err().ok() && out.err->message() == core::kContextCanceled;
        cancel();
        self->post([self, out = std::move(out), cancelled]() {
            self->aiBusy = false;
            self->aiCancel = nullptr;
            if (out.apply) out.apply();
            if (out.err) self->aiErr = cancelled ? locales::Cancelled() : out.err->message();
        });
    });
}

void readProfiles(app& a) {
    if (!a.ai || !a.quietReads || a.aiLoaded || a.aiBusy || a.aiReading) return;
    a.aiReading = true;
    app* self = &a;
    a.quietReads->start([self, client = a.ai, actions = a.aiActions](const core::Context& ctx) -> QuietReads::Apply {
        auto list = std::make_shared<core::Result<chatgpt::ProfileList>>(client->Profiles(ctx));
        return [self, actions, list] {
            self->post([self, actions, list] {
                self->aiReading = false;
                // A failure says nothing here (it is no action of the user's); Settings reads again.
                if (!*list || self->aiActions != actions || self->aiBusy) return;
                self->aiProfiles = std::move((*list)->profiles);
                self->aiActive = std::move((*list)->active);
                self->aiWelcome = (*list)->welcome;
                self->aiLoaded = true;
            });
        };
    });
}

aiOutcome loadProfiles(app& a, chatgpt::Client& client, const core::Context& ctx) {
    auto list = client.Profiles(ctx);
    if (!list) return {nullptr, list.error()};
    app* self = &a;
    return {[self, l = std::move(*list)]() mutable {
                self->aiProfiles = std::move(l.profiles);
                self->aiActive = std::move(l.active);
                self->aiWelcome = l.welcome;
                self->aiLoaded = true;
            },
            std::nullopt};
}

}  // namespace tavrick::gui
