// The Journal page's methods of app that belong to its activity strip: a day chosen from the strip
// as the date range.
#include "gui/app.h"

namespace tavrick::gui {

std::optional<core::CivilDate> journalState::chosenDay() const {
    if (since.empty() || since != until) return std::nullopt;
    auto d = core::parseDate(since);
    if (!d) return std::nullopt;
    return *d;
}

void app::chooseDay(const core::CivilDate& day) {
    const std::string text = core::formatDate(day);
    const bool again = journal.since == text && journal.until == text;
    journal.since = again ? std::string() : text;
    journal.until = journal.since;
    reset();
}

}  // namespace tavrick::gui
