// Entries per calendar day in a display zone: the filter of the count and the quarter-hour slots the
// database keeps for it.
#pragma once

#include <cstdint>
#include <string>

#include "journal/sqlite.h"

namespace tavrick::journal {

// The Journal page's filters that narrow the day counts (the search text does not).
struct DayFilter {
    std::string Kind;       // exact kind, empty for every kind
    std::string Tag;        // trimmed and lower-cased as List does; empty for no tag filter
    bool Untagged = false;  // only entries without tags

    bool operator==(const DayFilter&) const = default;
};

// Entries are counted per quarter hour of UTC: every zone offset in use is a multiple of 15 minutes,
// and so is every midnight's instant in such a zone, DST days included. A day is then a sum of whole
// slots; a day edge that falls inside a slot (an odd "+HH:MM" offset) is counted from the entries.
inline constexpr int64_t kSlotSeconds = 900;

// Creates the slot table and the triggers on entries that keep it exact on every insert, update and
// delete, whoever writes; fills it from the entries when it is new (one transaction, so no write of
// another connection falls between the fill and the triggers). Runs at every Open; cheap when present.
core::Status ensureEntrySlots(sqlite::Conn& db);

// The SQL of the slot table and its triggers.
const std::string& entrySlotsSchema();

}  // namespace tavrick::journal
