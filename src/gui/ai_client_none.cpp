// Builds without the ChatGPT layer run without the ChatGPT features.
#include "gui/desktop.h"

namespace tavrick::gui {

core::Result<std::shared_ptr<chatgpt::Client>> newClient() {
    return core::Error("ChatGPT support is not built in");
}

}  // namespace tavrick::gui
