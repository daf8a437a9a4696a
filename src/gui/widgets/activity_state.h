// The activity strip's state: the 53 weeks of days it shows, their counts, and the fold, which is
// remembered across runs. Plain data and logic, no widgets; the page whose state holds it reads the
// counts (through Reads, the newest request winning).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/timefmt.h"

namespace tavrick::gui {

inline constexpr int kActivityWeeks = 53;

// The shade of a day: 0 for no entry, 1 for 1–2, 2 for 3–5, 3 for 6–10, 4 for 11 or more. Fixed, so a
// quiet week looks quiet whatever the busiest day holds.
int activityBucket(int64_t entries);

core::CivilDate addDays(const core::CivilDate& d, int n);
// 1 Monday … 7 Sunday.
int isoWeekday(const core::CivilDate& d);

struct activityStrip {
    core::CivilDate first;        // the top day of the first column
    int days = 0;                 // first … today; the last column ends at today
    std::vector<int64_t> counts;  // per shown day; empty until the first answer
    std::string err;
    bool folded = false;
    std::string foldPath;  // where the fold is remembered; empty remembers nothing

    // Shows the 53 weeks through today, each column a week starting on firstWeekday (1 Monday …
    // 7 Sunday). The counts stay when the days do.
    void place(const core::CivilDate& today, int firstWeekday);
    core::CivilDate day(int index) const { return addDays(first, index); }
    // The index of a shown day, or -1.
    int indexOf(const core::CivilDate& d) const;

    // A count answer for the days shown. A failed read keeps the counts shown and says why.
    void show(const core::Result<std::vector<int64_t>>& got);

    // Reads the remembered fold (false when nothing is remembered or the file is unreadable).
    void loadFold();
    // Folds or unfolds and remembers it.
    core::Status setFolded(bool on);
};

}  // namespace tavrick::gui
