// DayCounts: entries per calendar day of a display zone, from the quarter-hour slots.
#include <algorithm>

#include "core/text.h"
#include "journal/day_counts.h"
#include "journal/location.h"
#include "journal/store.h"

namespace tavrick::journal {

using core::Result;

namespace {

int64_t unixSeconds(core::TimePoint t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

core::TimePoint fromSeconds(int64_t s) { return core::TimePoint{std::chrono::seconds{s}}; }

}  // namespace

Result<std::vector<int64_t>> Store::DayCounts(const Zone& zone, const core::CivilDate& first, int days,
                                              const DayFilter& f) {
    std::vector<int64_t> counts(static_cast<std::size_t>(std::max(days, 0)), 0);
    std::string tag = core::toLower(core::trimSpace(f.Tag));
    if (days <= 0 || (f.Untagged && !f.Tag.empty())) return counts;  // no entry is both tagged and not
    int sel = f.Untagged ? 1 : (f.Tag.empty() ? 0 : 2);

    // Day i runs from bounds[i] to bounds[i + 1] (seconds), as List's date range reads it.
    std::vector<int64_t> bounds;
    std::vector<std::string> boundTexts;
    bounds.reserve(counts.size() + 1);
    core::CivilDate d = first;
    for (int i = 0; i <= days; ++i, d = core::nextDay(d)) {
        bounds.push_back(unixSeconds(zone.startOfDay(d)));
        boundTexts.push_back(core::formatEntryInstant(fromSeconds(bounds.back())));
    }
    const int64_t lo = bounds.front(), hi = bounds.back();
    const int64_t slotLo = floorDiv(lo + kSlotSeconds - 1, kSlotSeconds), slotHi = floorDiv(hi, kSlotSeconds);

    // Spans read from the entries themselves: the range's edges that are not whole slots, and the
    // slots a day edge cuts in two.
    std::vector<std::pair<int64_t, int64_t>> exact;
    std::string kindCond = f.Kind.empty() ? "" : " AND kind=?";

    std::lock_guard lock(mu_);
    sqlite::Transaction tx(db_);
    auto state = beginKept(tx, true);
    if (!state) return state.error();
    // Without settled slots (the rows older than them not all counted yet, or changes waiting in the
    // log), or with rows whose instants only a comparison of texts places, every entry of the range
    // is read.
    bool slots = state->settled && slotLo < slotHi;
    if (slots) {
        auto odd = db_.prepare("SELECT 1 FROM entry_slots WHERE sel=0 AND tag='' AND slot=? LIMIT 1");
        if (!odd) return odd.error();
        odd->bind(kIrregularSlot);
        auto found = odd->step();
        if (!found) return found.error();
        slots = !*found;
    }
    if (slots) {
        if (lo < slotLo * kSlotSeconds) exact.emplace_back(lo, slotLo * kSlotSeconds);
        if (slotHi * kSlotSeconds < hi) exact.emplace_back(slotHi * kSlotSeconds, hi);
        auto stmt = db_.prepare("SELECT slot, SUM(n) FROM entry_slots WHERE sel=? AND tag=? AND slot>=? AND slot<?" +
                                kindCond + " GROUP BY slot ORDER BY slot");
        if (!stmt) return stmt.error();
        stmt->bind(int64_t{sel}).bind(sel == 2 ? tag : std::string()).bind(slotLo).bind(slotHi);
        if (!f.Kind.empty()) stmt->bind(f.Kind);
        std::size_t day = 0;
        for (;;) {
            auto more = stmt->step();
            if (!more) return more.error();
            if (!*more) break;
            int64_t start = stmt->integer(0) * kSlotSeconds, end = start + kSlotSeconds;
            while (bounds[day + 1] <= start) ++day;
            if (bounds[day + 1] < end) {
                exact.emplace_back(start, end);
            } else {
                counts[day] += stmt->integer(1);
            }
        }
    } else {
        exact.emplace_back(lo, hi);
    }
    if (exact.empty()) return counts;

    std::string where = "occurred_at>=? AND occurred_at<?" + kindCond;
    if (sel == 1) where += " AND json_array_length(CASE WHEN json_valid(tags) THEN tags END)=0";
    if (sel == 2) where += " AND EXISTS (SELECT 1 FROM json_each(CASE WHEN json_valid(tags) THEN tags ELSE '[]' END) WHERE value=?)";
    auto stmt = db_.prepare("SELECT occurred_at FROM entries WHERE " + where);
    if (!stmt) return stmt.error();
    for (const auto& [from, to] : exact) {
        stmt->reset();
        stmt->bind(core::formatEntryInstant(fromSeconds(from))).bind(core::formatEntryInstant(fromSeconds(to)));
        if (!f.Kind.empty()) stmt->bind(f.Kind);
        if (sel == 2) stmt->bind(tag);
        for (;;) {
            auto more = stmt->step();
            if (!more) return more.error();
            if (!*more) break;
            auto at = stmt->text(0);
            auto it = std::upper_bound(boundTexts.begin(), boundTexts.end(), at,
                                       [](std::string_view a, const std::string& b) { return a < b; });
            auto i = it - boundTexts.begin() - 1;
            if (i >= 0 && i < days) ++counts[static_cast<std::size_t>(i)];
        }
    }
    return counts;
}

}  // namespace tavrick::journal
