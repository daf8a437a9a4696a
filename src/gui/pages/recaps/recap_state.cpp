#include "gui/pages/recaps/recap_state.h"

#include <cstdlib>
#include <optional>

#include "core/clock.h"
#include "core/files.h"
#include "core/timefmt.h"
#include "journal/location.h"
#include "journal/recap_span.h"
#include "locales/locale.h"

namespace tavrick::gui {

namespace {

// The configured zone when TAVRICK_TIMEZONE names one that resolves; otherwise none, and the system's
// own zone stands in.
std::optional<journal::Zone> configuredZone() {
    const char* env = std::getenv("TAVRICK_TIMEZONE");
    if (!env || !*env || std::string(env) == "Local") return std::nullopt;
    auto z = journal::Location("");
    if (!z) return std::nullopt;
    return *z;
}

}  // namespace

std::string defaultRecapZone() {
    if (auto z = configuredZone()) return z->name();
    // The zone's name, not today's offset: a week or a range crossing a daylight-saving change has
    // days of the other offset, and the saved recap names the zone its days were read in.
    return journal::systemZoneText(core::now());
}

recapState newRecapState() {
    recapState s;
    s.timezone = defaultRecapZone();
    // Today where the zone text says, so the date and the zone shown never disagree.
    auto zone = journal::Location(s.timezone);
    s.date = core::formatDate((zone ? *zone : journal::systemZone()).local(core::now()).date);
    s.language = locales::current();
    s.firstDate = s.date;
    // Where a week starts: the locale's first day, the same rule as tavrick recap --week.
    s.firstWeekday = journal::userFirstWeekday();
    return s;
}

core::Result<std::pair<std::string, std::string>> recapDays(const recapState& s) {
    if (s.span == kSpanRange) {
        auto span = journal::parseSpan(s.firstDate, s.date);
        if (!span) return span.error();
        return std::pair{s.firstDate, s.date};
    }
    auto day = core::parseDate(s.date);
    if (!day) return core::Error("date must be YYYY-MM-DD");
    if (s.span == kSpanWeek) {
        auto week = journal::weekOf(*day, s.firstWeekday);
        return std::pair{core::formatDate(week.first), core::formatDate(week.last)};
    }
    return std::pair{s.date, s.date};
}

journal::Recap recapDraftOf(const recapState& s) {
    journal::Recap draft;
    if (auto days = recapDays(s)) {
        draft.Date = days->second;
        if (days->first != days->second) draft.FirstDate = days->first;
    } else {
        draft.Date = s.date;
    }
    draft.Timezone = s.timezone;
    draft.Language = s.language;
    draft.Model = s.model;
    for (const recapChoice& c : s.choices)
        if (c.selected) draft.Sources.push_back(c.source);
    return draft;
}

std::string recapDaysText(const journal::Recap& r) {
    if (!r.isRange()) return r.Date;
    auto first = core::parseDate(r.FirstDate);
    auto last = core::parseDate(r.Date);
    if (!first || !last) return r.FirstDate + " – " + r.Date;
    return locales::formatDayRange(*first, *last);
}

std::string suggestedRecapName(const journal::Recap& r) {
    return "tavrick-recap-" + (r.isRange() ? r.FirstDate + "_" : "") + r.Date + ".md";
}

core::Status writeRecap(const std::string& path, const journal::Recap& r) {
    const std::string text = r.Markdown + "\n";
    return core::createExclusive(path, 0600, [&](int fd) { return core::writeAll(fd, text, path); });
}

recapCounts countChoices(const std::vector<recapChoice>& choices) {
    recapCounts c;
    for (const recapChoice& ch : choices) {
        if (ch.source.Kind == "todo") {
            ++c.todos;
        } else if (ch.source.Kind == "recap") {
            ++c.recaps;
        } else {
            ++c.journals;
        }
        if (ch.selected) ++c.selected;
    }
    return c;
}

}  // namespace tavrick::gui
