// DoneCounts: todos completed per calendar day of a display zone.
#include <algorithm>

#include "core/text.h"
#include "journal/location.h"
#include "journal/store.h"

namespace tavrick::journal {

using core::Result;

// completed_at is RFC 3339 of any offset and fraction (the app writes UTC with trailing zeros dropped,
// an import keeps what it reads), so its text does not sort as its instant: the rows of the window
// widened by two days on each side (past any offset) are read through the time index, and each is
// placed by its parsed instant. A year holds the todos completed in it, a few thousand at most.
Result<std::vector<int64_t>> Store::DoneCounts(const Zone& zone, const core::CivilDate& first, int days,
                                               const std::string& tag, bool untagged) {
    std::vector<int64_t> counts(static_cast<std::size_t>(std::max(days, 0)), 0);
    if (days <= 0 || (untagged && !tag.empty())) return counts;  // no todo is both tagged and not
    std::vector<core::TimePoint> bounds;
    bounds.reserve(counts.size() + 1);
    core::CivilDate d = first;
    for (int i = 0; i <= days; ++i, d = core::nextDay(d)) bounds.push_back(zone.startOfDay(d));
    const auto margin = std::chrono::hours(48);

    std::string where = "completed_at>=? AND completed_at<?";
    if (untagged) where += " AND json_array_length(tags)=0";
    if (!tag.empty()) where += " AND EXISTS (SELECT 1 FROM json_each(todos.tags) WHERE value=?)";
    std::lock_guard lock(mu_);
    auto stmt = db_.prepare("SELECT completed_at FROM todos WHERE " + where);
    if (!stmt) return stmt.error();
    stmt->bind(core::formatInstant(bounds.front() - margin))
        .bind(core::formatInstant(bounds.back() + margin));
    if (!tag.empty()) stmt->bind(core::toLower(core::trimSpace(tag)));
    for (;;) {
        auto more = stmt->step();
        if (!more) return more.error();
        if (!*more) break;
        auto at = core::parseInstant(stmt->text(0));
        if (!at) continue;  // not an instant: ListTodos shows it, no day can hold it
        auto it = std::upper_bound(bounds.begin(), bounds.end(), *at);
        auto i = it - bounds.begin() - 1;
        if (i >= 0 && i < days) ++counts[static_cast<std::size_t>(i)];
    }
    return counts;
}

}  // namespace tavrick::journal
