// Entries per calendar day in a display zone: the filter of the count and the size of the quarter-hour
// slots the database keeps for it (schema_slots.cpp).
#pragma once

#include <cstdint>
#include <string>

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
// The slot of entries whose occurred_at is not in the canonical form (written by another tool): where
// such a text falls among the day bounds is known only by comparing it, so while any is kept the day
// counts read the rows of the range.
inline constexpr int64_t kIrregularSlot = -4000000000000;

}  // namespace tavrick::journal
