// How the window's state reaches the platform: the UI thread, background tasks, the browser, the
// clipboard and the save dialogs. The shell installs the real ones; tests and benchmarks their own.
#pragma once

#include <functional>
#include <string>

#include "core/error.h"
#include "journal/recap.h"

namespace tavrick::gui {

struct platformHooks {
    // Runs a function on the UI thread (blocking the caller when called from another thread).
    std::function<void(std::function<void()>)> post;
    std::function<void(std::function<void()>)> background;
    std::function<core::Status(const std::string& url)> openURL;
    std::function<void(const std::string& text)> copyText;
    // The save dialogs' work: a backup (false) or the JSON export of all data (true); a recap's Markdown.
    std::function<void(bool json)> saveData;
    std::function<void(const journal::Recap&)> exportRecap;
};

}  // namespace tavrick::gui
