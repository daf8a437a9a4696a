// Writing the file a save dialog chose. A dialog answers with a path that exists only after asking
// its user whether to replace that file (the system's dialogs do; the scripted one stands for them):
// such a file is replaced in one step, the new content written beside it first, so that a failure
// leaves the old file as it was. A file that appears only after the dialog answered is never replaced.
#pragma once

#include <functional>
#include <string>

#include "core/error.h"

namespace tavrick::gui {

struct saveTarget {
    std::string path;
    bool replace = false;  // the file existed when the dialog answered: the user agreed to replace it
};

// The dialog's answer, noted when it comes (on the UI thread).
saveTarget chosenTarget(const std::string& path);

// write(to) creates to exclusively, as the file writers here all do. A target to replace is written
// into a private folder beside it, then renamed over it.
core::Status writeTarget(const saveTarget& target, const std::function<core::Status(const std::string& to)>& write);

}  // namespace tavrick::gui
