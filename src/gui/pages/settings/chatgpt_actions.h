// What the ChatGPT section and the welcome notice do: each press starts one action through aiAction
// (and so does nothing while another runs), or acts at once where no client call is needed.
#pragma once

#include <string>

#include "gui/app.h"

namespace tavrick::gui {

// Signs in through the browser (openURL): "" adds an account, the active ID reconnects it. Then
// reloads the list. Nothing without a client.
void connectChatGPT(app& a, const std::string& accountID);
// Makes the account active, then reloads the list.
void selectAccount(app& a, const std::string& accountID);
// Signs the active account out, then reloads the list whatever the sign-out gave.
void signOutChatGPT(app& a);
// Got it: records the acknowledgement; the notice closes once it is saved.
void acknowledgeWelcome(app& a);
// The notice was dismissed: it closes, and the acknowledgement is recorded unless an action runs.
void dismissWelcome(app& a);
// Cancels the running action, if any.
void cancelAI(app& a);
// Opens the ChatGPT usage page; a failure is ignored.
void manageUsage(app& a);

}  // namespace tavrick::gui
