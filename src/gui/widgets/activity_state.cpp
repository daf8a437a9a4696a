/*
 * Works out which days the activity strip covers, holds their counts and remembers the fold in a
 * one-word file. place() has to run before the counts are requested, since it sets the range they
 * are read for, and show() then takes the answer. Date arithmetic goes through day numbers, so
 * month ends and leap years need no care here.
 */
#include "gui/widgets/activity_state.h"

#include <date/date.h>

#include <fstream>
#include <sstream>

#include "core/files.h"

namespace tavrick::gui {

namespace {

date::sys_days toDays(const core::CivilDate& d) {
    return date::sys_days{date::year{d.year} / date::month{d.month} / date::day{d.day}};
}

core::CivilDate fromDays(date::sys_days s) {
    date::year_month_day ymd{s};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

}  // namespace

int activityBucket(int64_t entries) {
    if (entries <= 0) return 0;
    if (entries <= 2) return 1;
    if (entries <= 5) return 2;
    if (entries <= 10) return 3;
    return 4;
}

core::CivilDate addDays(const core::CivilDate& d, int n) {
    return fromDays(toDays(d) + date::days{n});
}

int isoWeekday(const core::CivilDate& d) {
    return static_cast<int>(date::weekday{toDays(d)}.iso_encoding());
}

void activityStrip::place(const core::CivilDate& today, int firstWeekday) {
    // Adding 7 keeps the remainder from going negative. For a Wednesday (3) in weeks that start on
    // Sunday (7), (3 - 7 + 7) % 7 = 3, so the strip starts 3 + 364 = 367 days back and holds 368
    // days.
    int back = (isoWeekday(today) - firstWeekday + 7) % 7;  // today's row in its column
    core::CivilDate start = addDays(today, -back - 7 * (kActivityWeeks - 1));
    int n = 7 * (kActivityWeeks - 1) + back + 1;
    if (start.year == first.year && start.month == first.month && start.day == first.day && n == days) return;
    first = start;
    days = n;
    // Counts belong to positions, not dates, so they would be wrong once the range moves.
    counts.clear();
}

int activityStrip::indexOf(const core::CivilDate& d) const {
    auto i = (toDays(d) - toDays(first)).count();
    return i >= 0 && i < days ? static_cast<int>(i) : -1;
}

void activityStrip::show(const core::Result<std::vector<int64_t>>& got) {
    if (!got) {
        err = got.error().message();
        return;
    }
    err.clear();
    counts = *got;
}

void activityStrip::loadFold() {
    if (foldPath.empty()) return;
    std::ifstream in(foldPath);
    std::string word;
    in >> word;
    // A missing or empty file leaves the word empty, which means unfolded.
    folded = word == "folded";
}

core::Status activityStrip::setFolded(bool on) {
    // Changed in memory first, so the strip folds even when the file cannot be written.
    folded = on;
    if (foldPath.empty()) return core::ok();
    auto slash = foldPath.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto made = core::makeDirs(foldPath.substr(0, slash), 0700); !made) return made.error();
    }
    std::ofstream out(foldPath, std::ios::trunc);
    out << (on ? "folded\n" : "shown\n");
    // Closed before the check, so that an error in flushing the text is caught as well.
    out.close();
    if (!out) return core::Error("cannot remember the activity strip's fold in " + foldPath);
    return core::ok();
}

}  // namespace tavrick::gui
