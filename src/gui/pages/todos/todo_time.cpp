#include "gui/pages/todos/todo_time.h"

#include <date/tz.h>

#include <cstdio>

#include "core/timefmt.h"
#include "journal/location.h"
#include "locales/locale.h"

namespace tavrick::gui {

namespace {

// The offset and its text as written at the end of an RFC 3339 instant: "Z" is UTC.
std::pair<std::chrono::seconds, std::string> writtenOffset(const std::string& text) {
    if (text.size() >= 6) {
        const std::string tail = text.substr(text.size() - 6);
        int h = 0, m = 0;
        if ((tail[0] == '+' || tail[0] == '-') && tail[3] == ':' &&
            std::sscanf(tail.c_str() + 1, "%2d:%2d", &h, &m) == 2) {
            const auto off = std::chrono::seconds(h * 3600 + m * 60);
            return {tail[0] == '-' ? -off : off, tail};
        }
    }
    return {std::chrono::seconds(0), "UTC"};
}

// A named zone's abbreviation at the instant ("CET", "+08" where the database has none); an offset
// zone is shown by the offset text it was configured with.
std::string abbreviation(const journal::Zone& zone, core::TimePoint t) {
    const std::string& name = zone.name();
    if (name.empty() || name[0] == '+' || name[0] == '-' || name == "UTC") return name;
    try {
        return date::locate_zone(name)->get_info(date::floor<std::chrono::seconds>(t)).abbrev;
    } catch (const std::exception&) {
        return name;
    }
}

}  // namespace

std::string todoTime(const std::string& stamp) {
    auto t = core::parseInstant(stamp);
    if (!t) return stamp;
    journal::LocalTime lt;
    std::string abbrev;
    if (auto zone = journal::Location("")) {
        lt = zone->local(*t);
        abbrev = abbreviation(*zone, *t);
    } else {
        auto [offset, text] = writtenOffset(stamp);
        lt = journal::Zone::fixed(text, offset).local(*t);
        abbrev = text;
    }
    char hm[8];
    std::snprintf(hm, sizeof hm, "%02d:%02d", lt.hour % 100, lt.minute % 100);
    return locales::formatDate(lt.date) + " · " + hm + " " + abbrev;
}

}  // namespace tavrick::gui
