#include "gui/pages/settings/chatgpt_actions.h"

#include <memory>
#include <utility>

#include "build_config.h"
#include "chatgpt/client.h"
#include "gui/ai_action.h"

namespace tavrick::gui {

void connectChatGPT(app& a, const std::string& accountID) {
    if (!a.ai) return;
    // The action runs on a background task: it gets its own copies, never app's fields.
    aiAction(a, [&a, client = a.ai, accountID, open = a.openURL](const core::Context& ctx) -> aiOutcome {
        if (auto st = client->SignIn(ctx, accountID, open); !st) return {nullptr, st.error()};
        return loadProfiles(a, *client, ctx);
    });
}

void selectAccount(app& a, const std::string& accountID) {
    if (!a.ai) return;
    aiAction(a, [&a, client = a.ai, accountID](const core::Context& ctx) -> aiOutcome {
        if (auto st = client->Select(ctx, accountID); !st) return {nullptr, st.error()};
        return loadProfiles(a, *client, ctx);
    });
}

void signOutChatGPT(app& a) {
    if (!a.ai) return;
    aiAction(a, [&a, client = a.ai](const core::Context& ctx) -> aiOutcome {
        core::Status out = client->SignOut(ctx);
        // The account stays listed after a sign-out, failed or not: show it as it now is.
        aiOutcome list = loadProfiles(a, *client, ctx);
        if (!out) list.err = out.error();
        return list;
    });
}

void acknowledgeWelcome(app& a) {
    if (!a.ai) return;
    aiAction(a, [&a, client = a.ai](const core::Context& ctx) -> aiOutcome {
        if (auto st = client->Acknowledge(ctx); !st) return {nullptr, st.error()};
        return {[&a] { a.aiWelcome = false; }, std::nullopt};
    });
}

void dismissWelcome(app& a) {
    a.aiWelcome = false;
    if (!a.ai || a.aiBusy) return;
    aiAction(a, [client = a.ai](const core::Context& ctx) -> aiOutcome {
        auto st = client->Acknowledge(ctx);
        return {nullptr, st ? std::nullopt : std::optional<core::Error>(st.error())};
    });
}

void cancelAI(app& a) {
    if (a.aiCancel) a.aiCancel();
}

void manageUsage(app& a) {
    if (!a.openURL) return;
    (void)a.openURL(a.ai ? a.ai->config().usage : std::string(build::kUsageURL));
}

}  // namespace tavrick::gui
