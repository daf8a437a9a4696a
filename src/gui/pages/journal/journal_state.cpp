// The Journal page's methods of app that belong to its activity strip: the day count read and a day
// chosen from the strip.
#include <QLocale>
#include <QString>

#include "core/clock.h"
#include "gui/app.h"
#include "journal/location.h"
#include "locales/locale.h"

namespace tavrick::gui {

std::optional<core::CivilDate> journalState::chosenDay() const {
    if (since.empty() || since != until) return std::nullopt;
    auto d = core::parseDate(since);
    if (!d) return std::nullopt;
    return *d;
}

void app::refreshDays() {
    activityStrip& s = journal.strip;
    auto zone = journal::Location("");
    if (!zone) {
        s.err = zone.error().message();
        return;
    }
    const int firstWeekday = static_cast<int>(QLocale(QString::fromStdString(locales::current())).firstDayOfWeek());
    s.place(zone->local(core::now()).date, firstWeekday);
    journal::DayFilter f;
    f.Kind = journal.kind == kAllEvents ? std::string() : journal.kind;
    f.Tag = sidebar.tag;
    f.Untagged = sidebar.untagged;
    reads.request<core::Result<std::vector<int64_t>>>(
        readKind::days, "journal", true,
        [z = *zone, first = s.first, days = s.days, f](journal::Store& st) { return st.DayCounts(z, first, days, f); },
        [this](core::Result<std::vector<int64_t>>& counts) { journal.strip.show(counts); });
}

void app::chooseDay(const core::CivilDate& day) {
    const std::string text = core::formatDate(day);
    const bool again = journal.since == text && journal.until == text;
    journal.since = again ? std::string() : text;
    journal.until = journal.since;
    reset();
}

}  // namespace tavrick::gui
