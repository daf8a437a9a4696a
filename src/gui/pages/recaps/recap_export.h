// The hooks.exportRecap hook: a save dialog attached to the main window, then the Markdown written to the
// chosen path on a background task, one export (or data save) at a time under data.busy.
#pragma once

#include <functional>

class QWidget;

namespace tavrick::gui {

struct app;
class Dialogs;

// Installs the hook into a; parent gives the window to attach the dialog to (it may be none).
void installRecapExport(app& a, Dialogs& dialogs, std::function<QWidget*()> parent);

}  // namespace tavrick::gui
