// The Journal page's state: its filters, the entries they found, the selection, the page size and the
// activity strip above the list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/timefmt.h"
#include "gui/widgets/activity_state.h"
#include "journal/entry.h"

namespace tavrick::gui {

inline constexpr const char* kAllEvents = "All events";
inline constexpr int kPageSize = 100;

struct journalState {
    std::vector<journal::Entry> entries;
    std::string query;
    std::string kind = kAllEvents;
    std::string since;
    std::string until;
    std::string selected;  // an entry's ID, or ""
    int limit = kPageSize;
    // Entries per day of the last 53 weeks, under the kind and tag filters (not the search text).
    activityStrip strip;

    // The day the date range holds when it is one day.
    std::optional<core::CivilDate> chosenDay() const;
};

}  // namespace tavrick::gui
