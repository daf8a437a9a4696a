// The ChatGPT connection as the window knows it: the client, the accounts, the running action (busy,
// its cancel) and the welcome notice. Settings and Recaps share it; ai_action.h changes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chatgpt/credential.h"

namespace tavrick::chatgpt {
class Client;
}

namespace tavrick::gui {

struct aiState {
    std::shared_ptr<chatgpt::Client> client;  // none when it could not be created (err says why)
    std::vector<chatgpt::Profile> profiles;
    std::string active;
    std::string err;
    bool busy = false;
    bool welcome = false;
    bool loaded = false;
    bool reading = false;   // a quiet read of the account list is under way (readProfiles)
    uint64_t actions = 0;   // actions started, so a quiet read's answer knows it is stale
    std::function<void()> cancel;
    // Starts loading the accounts (installed with the Settings page's ChatGPT section).
    std::function<void()> load;
};

}  // namespace tavrick::gui
