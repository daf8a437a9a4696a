// The runner of the GUI's ChatGPT actions: one at a time, on a background task, cancellable, with the
// outcome applied on the UI thread. Settings (accounts) and Recaps (generation) both use it.
#pragma once

#include <functional>
#include <optional>

#include "core/context.h"
#include "core/error.h"

namespace tavrick::chatgpt {
class Client;
}

namespace tavrick::gui {

struct app;

// What an action hands back: a callback to run on the UI thread (also when it failed) and its error.
struct aiOutcome {
    std::function<void()> apply;
    std::optional<core::Error> err;
};

using aiActionFunc = std::function<aiOutcome(const core::Context& ctx)>;

// Starts the action unless one is running (then the request is dropped). UI thread only.
void aiAction(app& a, aiActionFunc action);

// Reads the account list without the busy state of an action, for a page that only shows it (the
// Recaps page's plan line and Generate): nothing to cancel, and a quit does not wait for it. Its answer
// is dropped when an action started meanwhile, whose own reload is the newer one.
void readProfiles(app& a);

// The action that reloads the account list into ai.profiles, ai.active and ai.welcome, through the
// client that the action copied when it started.
aiOutcome loadProfiles(app& a, chatgpt::Client& client, const core::Context& ctx);

}  // namespace tavrick::gui
