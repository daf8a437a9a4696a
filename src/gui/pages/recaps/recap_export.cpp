/*
 * Installs the hook that takes one recap through a save dialog and a background write, then
 * reports the outcome in the application state. data.busy is set before the dialog opens and
 * cleared by a posted task after a cancel or a finished write, so a second export in between
 * returns at once.
 */
#include "gui/pages/recaps/recap_export.h"

#include <string>
#include <utility>

#include "gui/app.h"
#include "gui/dialogs.h"
#include "gui/save_target.h"
#include "gui/widgets/widgets.h"
#include "locales/messages.h"

namespace tavrick::gui {

void installRecapExport(app& a, Dialogs& dialogs, std::function<QWidget*()> parent) {
    // The hook and its tasks run after this function has returned and keep plain pointers, so the
    // app and the dialogs must outlive them.
    app* self = &a;
    Dialogs* d = &dialogs;
    a.hooks.exportRecap = [self, d, parent = std::move(parent)](const journal::Recap& recap) {
        if (self->data.busy) return;
        self->data.busy = true;
        d->saveFile(parent ? parent() : nullptr, qs(locales::ExportRecap()), qs(suggestedRecapName(recap)),
                    QStringLiteral("Markdown"), QStringLiteral("md"), [self, copy = recap](const QString& chosen) {
                        // No path means no file was chosen; the messages of the last action stay.
                        if (chosen.isEmpty()) {
                            self->hooks.post([self] { self->data.busy = false; });
                            return;
                        }
                        // The task owns copies of the recap and target, and leaves changing the
                        // state to the posted step.
                        self->hooks.background([self, copy, target = chosenTarget(ss(chosen))] {
                            core::Status written =
                                writeTarget(target, [&](const std::string& to) { return writeRecap(to, copy); });
                            self->hooks.post([self, written, path = target.path] {
                                self->data.busy = false;
                                // On this page's own lines, replacing what the last action left there.
                                self->err.clear();
                                self->recap.message.clear();
                                if (!written) {
                                    self->err = locales::OperationFailed() + fileErrorText(path, written.error());
                                } else {
                                    self->recap.message = locales::FileSaved() + path;
                                }
                            });
                        });
                    });
    };
}

}  // namespace tavrick::gui
