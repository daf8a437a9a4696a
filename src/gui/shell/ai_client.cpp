#include "chatgpt/client.h"
#include "gui/shell/desktop.h"

namespace tavrick::gui {

// An empty configuration folder lets the client use its default.
core::Result<std::shared_ptr<chatgpt::Client>> newClient() {
    auto c = chatgpt::Client::New("");
    if (!c) return c.error();
    return std::shared_ptr<chatgpt::Client>(std::move(*c));
}

}  // namespace tavrick::gui
