/*
 * Turns presses in the ChatGPT section and the welcome notice into client calls run through
 * aiAction. Changes to the state travel back in an aiOutcome: a closure to apply, or nullptr for
 * none, and an optional error. Each task holds its own handle on the client; where it captures
 * app, it does so by reference, so app must outlive the task.
 */
#include "gui/pages/settings/chatgpt_actions.h"

#include <memory>
#include <utility>

#include "build_config.h"
#include "chatgpt/client.h"
#include "gui/ai_action.h"

namespace tavrick::gui {

void connectChatGPT(app& a, const std::string& accountID) {
    if (!a.ai.client) return;
    // The action runs on a background task: it gets its own copies, never app's fields.
    aiAction(a, [&a, client = a.ai.client, accountID, open = a.hooks.openURL](const core::Context& ctx) -> aiOutcome {
        // A failed sign-in skips the reload and returns no closure, so the listed accounts stay as
        // they were.
        if (auto st = client->SignIn(ctx, accountID, open); !st) return {nullptr, st.error()};
        return loadProfiles(a, *client, ctx);
    });
}

void selectAccount(app& a, const std::string& accountID) {
    if (!a.ai.client) return;
    aiAction(a, [&a, client = a.ai.client, accountID](const core::Context& ctx) -> aiOutcome {
        if (auto st = client->Select(ctx, accountID); !st) return {nullptr, st.error()};
        return loadProfiles(a, *client, ctx);
    });
}

void signOutChatGPT(app& a) {
    if (!a.ai.client) return;
    aiAction(a, [&a, client = a.ai.client](const core::Context& ctx) -> aiOutcome {
        core::Status out = client->SignOut(ctx);
        // The account stays listed after a sign-out, failed or not: show it as it now is.
        aiOutcome list = loadProfiles(a, *client, ctx);
        // A sign-out error replaces the reload's own, but the reloaded list is kept; after a
        // successful sign-out a reload error stands.
        if (!out) list.err = out.error();
        return list;
    });
}

void acknowledgeWelcome(app& a) {
    if (!a.ai.client) return;
    aiAction(a, [&a, client = a.ai.client](const core::Context& ctx) -> aiOutcome {
        if (auto st = client->Acknowledge(ctx); !st) return {nullptr, st.error()};
        return {[&a] { a.ai.welcome = false; }, std::nullopt};
    });
}

void dismissWelcome(app& a) {
    a.ai.welcome = false;
    // The notice is already closed at this point, with or without a client or a running action.
    if (!a.ai.client || a.ai.busy) return;
    aiAction(a, [client = a.ai.client](const core::Context& ctx) -> aiOutcome {
        auto st = client->Acknowledge(ctx);
        return {nullptr, st ? std::nullopt : std::optional<core::Error>(st.error())};
    });
}

void cancelAI(app& a) {
    if (a.ai.cancel) a.ai.cancel();
}

void manageUsage(app& a) {
    if (!a.hooks.openURL) return;
    (void)a.hooks.openURL(a.ai.client ? a.ai.client->config().usage : std::string(build::kUsageURL));
}

}  // namespace tavrick::gui
