/*
 * Saves the user's data to a chosen file, either as a database backup or as a JSON export. A press
 * takes the busy flag, asks for a destination, does the file work in a background task and posts
 * the outcome back into app.data, which the settings page reads when it draws. The flag is held
 * from before the dialog opens until the posted result or the cancellation, so two saves cannot
 * overlap.
 */
#include "gui/pages/settings/save_data.h"

#include <chrono>
#include <ctime>

#include "core/files.h"
#include "gui/dialogs.h"
#include "gui/save_target.h"
#include "gui/widgets/widgets.h"
#include "locales/messages.h"

namespace tavrick::gui {

std::string suggestedName(const std::string& extension, core::TimePoint at) {
    // localtime_r needs a time_t, and to_time_t takes the system clock's own duration, so the
    // instant is cast to that first. Fractions of a second do not reach the name: two calls within
    // one second suggest the same one.
    const std::time_t secs = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(at));
    std::tm local{};
    localtime_r(&secs, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return "tavrick-" + std::string(stamp) + "." + extension;
}

namespace {

// The export reads on a connection of its own, so the window's reads go on beside it; the progress
// reaches the page a hundred times at most.
core::Status exportAll(app& a, const std::string& path) {
    // A store that fails to open ends the export here with its error, which the caller shows like
    // a failed write.
    auto reader = journal::Store::OpenReadOnly(a.store->Path());
    if (!reader) return reader.error();
    return (*reader)->ExportJSON(path, [&a](int64_t done, int64_t total) {
        // The callback runs within the background task, so it does not touch a.data itself. It
        // copies both counts into a posted closure, as the originals are gone once the callback
        // returns.
        a.hooks.post([&a, done, total] {
            a.data.done = done;
            a.data.total = total;
        });
    });
}

}  // namespace

std::function<void(bool json)> dataSaver(app& a, Dialogs& dialogs, std::function<QWidget*()> parent) {
    return [&a, &dialogs, parent = std::move(parent)](bool json) {
        // A press made while the dialog is still open, or while the file is being written, ends
        // here.
        if (a.data.busy) return;
        a.data.busy = true;
        const QString extension = json ? QStringLiteral("json") : QStringLiteral("db");
        const std::string title = json ? locales::ExportAllData() : locales::BackUpDatabase();
        dialogs.saveFile(parent(), qs(title), qs(suggestedName(ss(extension), core::now())), extension,
                         extension, [&a, json](const QString& chosen) {
                             if (chosen.isEmpty()) {
                                 // Cancelled: both result lines stay as they were.
                                 a.hooks.post([&a] { a.data.busy = false; });
                                 return;
                             }
                             a.hooks.background([&a, json, target = chosenTarget(ss(chosen))] {
                                 std::string path;
                                 core::Status done;
                                 if (auto abs = core::absolutePath(target.path); !abs) {
                                     done = abs.error();
                                 } else {
                                     path = std::move(*abs);
                                     // The callback writes to the path it is handed, which need
                                     // not be the final one; path is kept for the success message.
                                     done = writeTarget({path, target.replace}, [&](const std::string& to) {
                                         return json ? exportAll(a, to) : a.store->Backup(to);
                                     });
                                 }
                                 a.hooks.post([&a, done, path] {
                                     a.data.busy = false;
                                     // Clearing both counts matters for the next save: a backup
                                     // reports no progress, and a leftover total would make the
                                     // page show its bar.
                                     a.data.done = a.data.total = 0;
                                     a.data.message.clear();
                                     a.data.error.clear();
                                     if (done) {
                                         a.data.message = path;
                                     } else {
                                         a.data.error = done.error().message();
                                     }
                                 });
                             });
                         });
    };
}

}  // namespace tavrick::gui
