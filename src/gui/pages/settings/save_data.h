// The data save behind the Settings page's Back up database and Export all data: one at a time under
// data.busy, a save dialog for the destination, the file work on a background task.
#pragma once

#include <functional>
#include <string>

#include "core/clock.h"
#include "gui/app.h"

class QWidget;

namespace tavrick::gui {

class Dialogs;

// "tavrick-20250314-093005.db": the instant in local time, then the extension.
std::string suggestedName(const std::string& extension, core::TimePoint at);

// The hooks.saveData hook: a backup (false) or the JSON export of all data (true). The dialog is attached to
// the window parent() gives at the time of the press. The app and the dialogs must outlive the hook's
// work.
std::function<void(bool json)> dataSaver(app& a, Dialogs& dialogs, std::function<QWidget*()> parent);

}  // namespace tavrick::gui
