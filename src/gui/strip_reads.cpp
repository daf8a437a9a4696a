// The activity strips' count reads: entries per day on the Journal page, todos completed per day on
// the Todos page, each read through Reads with its page's filters.
#include <QLocale>
#include <QString>

#include "core/clock.h"
#include "gui/app.h"
#include "journal/location.h"
#include "locales/locale.h"

namespace tavrick::gui {

// Places the shown page's strip on today's date and then requests its counts. On other pages it
// does nothing. If the time zone cannot be had, the strip gets the error and no read is requested.
void app::refreshDays() {
    const std::string p = shownPage();
    if (p != "journal" && p != "todos") return;
    const bool ofTodos = p == "todos";
    activityStrip& s = ofTodos ? todos.strip : journal.strip;
    auto zone = journal::Location("");
    if (!zone) {
        s.err = zone.error().message();
        return;
    }
    // Qt numbers the days 1 Monday to 7 Sunday, as place() expects.
    const int firstWeekday =
        static_cast<int>(QLocale(QString::fromStdString(locales::current())).firstDayOfWeek());
    // Must come before the reads are built: they copy first and days from the strip.
    s.place(zone->local(core::now()).date, firstWeekday);
    using answer = core::Result<std::vector<int64_t>>;
    std::function<answer(journal::Store&)> read;
    if (ofTodos) {
        // Everything is captured by value, so later changes to the filter or strip do not alter a
        // read already requested.
        read = [z = *zone, first = s.first, days = s.days, tag = sidebar.tag, untagged = sidebar.untagged](
                   journal::Store& st) { return st.DoneCounts(z, first, days, tag, untagged); };
    } else {
        journal::DayFilter f;
        f.Kind = journal.kind == kAllEvents ? std::string() : journal.kind;
        f.Tag = sidebar.tag;
        f.Untagged = sidebar.untagged;
        read = [z = *zone, first = s.first, days = s.days, f](journal::Store& st) {
            return st.DayCounts(z, first, days, f);
        };
    }
    // The answer goes to the strip that asked, even if the user has changed pages meanwhile.
    reads.request<answer>(readKind::days, p, true, std::move(read), [this, ofTodos](answer& counts) {
        (ofTodos ? todos.strip : journal.strip).show(counts);
    });
}

}  // namespace tavrick::gui
