#include "gui/pages/recaps/recap_state.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/clock.h"
#include "core/files.h"
#include "core/timefmt.h"
#include "journal/location.h"
#include "locales/locale.h"

namespace tavrick::gui {

namespace {

std::string offsetText(std::chrono::seconds offset) {
    const long s = static_cast<long>(offset.count());
    const long abs = s < 0 ? -s : s;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", s < 0 ? '-' : '+', abs / 3600 % 100, abs % 3600 / 60);
    return buf;
}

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
    return offsetText(journal::systemZone().local(core::now()).offset);
}

recapState newRecapState() {
    recapState s;
    const journal::Zone zone = configuredZone().value_or(journal::systemZone());
    s.date = core::formatDate(zone.local(core::now()).date);
    s.timezone = defaultRecapZone();
    s.language = locales::current();
    return s;
}

std::string suggestedRecapName(const journal::Recap& r) { return "tavrick-recap-" + r.Date + ".md"; }

core::Status writeRecap(const std::string& path, const journal::Recap& r) {
    const std::string text = r.Markdown + "\n";
    return core::createExclusive(path, 0600, [&](int fd) { return core::writeAll(fd, text, path); });
}

recapCounts countChoices(const std::vector<recapChoice>& choices) {
    recapCounts c;
    for (const recapChoice& ch : choices) {
        if (ch.source.Kind == "todo") {
            ++c.todos;
        } else {
            ++c.journals;
        }
        if (ch.selected) ++c.selected;
    }
    return c;
}

}  // namespace tavrick::gui
