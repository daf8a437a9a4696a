#include <date/date.h>

#include "core/clock.h"
#include "core/random.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "journal/location.h"
#include "journal/recap_span.h"
#include "journal/scan.h"
#include "journal/store.h"

namespace tavrick::journal {

using core::Error;
using core::Result;

// The column numbers follow the order of kRecapSelect, so a change to that list has to be matched
// here. When the sources do not decode, r is left half filled and the error is returned.
core::Status scanRecap(const sqlite::Stmt& row, Recap& r) {
    r.ID = row.text(0);
    r.Date = row.text(1);
    r.Timezone = row.text(2);
    r.Language = row.text(3);
    r.Model = row.text(4);
    r.Markdown = row.text(5);
    auto sources = decodeSources(row.text(6));
    if (!sources) return sources.error();
    r.Sources = std::move(*sources);
    r.CreatedAt = row.text(7);
    r.UpdatedAt = row.text(8);
    r.FirstDate = row.text(9);
    return core::ok();
}

namespace {

// Carries the zone along with the bounds, so that sources can name the day of a row without
// looking the zone up again.
struct Window {
    std::string start, end;
    Zone zone;
};

// [start of first, start of the day after last) in UTC as YYYY-MM-DDTHH:MM:SS; stored instants of the
// same second sort after such a bound because they extend it.
Result<Window> window(const core::CivilDate& first, const core::CivilDate& last, const std::string& zoneText) {
    auto zone = Location(zoneText);
    if (!zone) return zone.error();
    // Rounding down to the second and keeping 19 characters drops whatever follows the seconds. A
    // day starting at 05:00 UTC gives "2024-03-10T05:00:00", and a stored "2024-03-10T05:00:00Z"
    // is longer, so it sorts after the bound and falls inside the day.
    auto bound = [](core::TimePoint t) { return core::formatInstant(date::floor<std::chrono::seconds>(t)).substr(0, 19); };
    // The end is the start of the next calendar day, not 24 hours after the start, so a day of 23
    // or 25 hours around a clock change is covered exactly.
    return Window{bound(zone->startOfDay(first)), bound(zone->startOfDay(core::nextDay(last))), *zone};
}

// The day of a stored instant in the zone; "" when the text does not read as one.
std::string dayOf(const std::string& instant, const Zone& zone) {
    auto t = core::parseInstant(instant);
    if (!t) return "";
    return core::formatDate(zone.local(*t).date);
}

}  // namespace

// One day is a span whose two ends are equal. With dailies off, its items carry no day and a
// report already saved for that day is not among them.
Result<std::vector<RecapSource>> Store::RecapSources(const std::string& day, const std::string& zone,
                                                     const std::string& tag, bool includeOpen) {
    if (core::trimSpace(zone).empty()) return Error("recap timezone is required");
    // window looks the zone up again; this first look makes a bad zone the reported error even
    // when the date is bad too.
    if (auto z = Location(zone); !z) return z.error();
    auto d = core::parseDate(day);
    if (!d) return Error("date must be YYYY-MM-DD");
    return sources(*d, *d, zone, tag, includeOpen, false);
}

Result<std::vector<RecapSource>> Store::RangeSources(const std::string& first, const std::string& last,
                                                     const std::string& zone, const std::string& tag,
                                                     bool includeOpen) {
    if (core::trimSpace(zone).empty()) return Error("recap timezone is required");
    if (auto z = Location(zone); !z) return z.error();
    auto span = parseSpan(first, last);
    if (!span) return span.error();
    // A range whose ends are the same text is read like a single day, without dailies.
    bool oneDay = first == last;
    return sources(span->first, span->last, zone, tag, includeOpen, !oneDay);
}

Result<std::vector<RecapSource>> Store::sources(const core::CivilDate& first, const core::CivilDate& last,
                                                const std::string& zone, const std::string& tag, bool includeOpen,
                                                bool dailies) {
    auto w = window(first, last, zone);
    if (!w) return w.error();
    std::string tagFilter = core::toLower(core::trimSpace(tag));
    // json_each compares whole tags, so "work" does not match "homework". The clause adds one
    // placeholder at the end of the conditions, which is why the tag is bound last in both
    // statements; with no filter, neither the clause nor the bind is there.
    std::string tagSQL = tagFilter.empty() ? "" : " AND EXISTS (SELECT 1 FROM json_each(tags) WHERE value=?)";

    std::lock_guard lock(mu_);
    // One transaction lets the three reads see the same state of the database while another
    // program writes. It is declared after the lock, so on an early return it goes out of scope
    // with mu_ still held.
    sqlite::Transaction tx(db_);
    if (auto st = tx.begin(); !st) return st.error();

    std::vector<RecapSource> out;
    {
        auto stmt = db_.prepare(std::string(kEntrySelect) + " WHERE occurred_at>=? AND occurred_at<?" + tagSQL +
                                " ORDER BY occurred_at,id");
        if (!stmt) return stmt.error();
        stmt->bind(w->start).bind(w->end);
        if (!tagFilter.empty()) stmt->bind(tagFilter);
        auto entries = readAll<Entry>(*stmt, scan);
        if (!entries) return entries.error();
        // Over several days each item says which day it belongs to, in the report's zone.
        for (auto& e : *entries) {
            out.push_back({std::move(e.Kind), std::move(e.ID), std::move(e.Summary), std::move(e.Details),
                           projectName(e.Project), std::move(e.Tags), "", dailies ? dayOf(e.OccurredAt, w->zone) : ""});
        }
    }
    {
        // Open means open at the end of the span, not now: made before its end and not completed
        // before it. A past week keeps the follow-ups that were closed since.
        std::string cond = "(completed_at>=? AND completed_at<?)";
        if (includeOpen) cond = "(" + cond + " OR ((completed_at IS NULL OR completed_at>=?) AND created_at<?))";
        auto stmt = db_.prepare(std::string(kTodoSelect) + " WHERE " + cond + tagSQL + " ORDER BY created_at,id");
        if (!stmt) return stmt.error();
        stmt->bind(w->start).bind(w->end);
        if (includeOpen) stmt->bind(w->end).bind(w->end);
        if (!tagFilter.empty()) stmt->bind(tagFilter);
        auto todos = readAll<Todo>(*stmt, scanTodo);
        if (!todos) return todos.error();
        for (auto& t : *todos) {
            // Compared as the query compares: the stored text against the bound.
            const bool done = t.CompletedAt && *t.CompletedAt < w->end;
            std::string day = done && dailies ? dayOf(*t.CompletedAt, w->zone) : "";
            out.push_back({"todo", std::move(t.ID), std::move(t.Title), std::move(t.Details), projectName(t.Project),
                           std::move(t.Tags), done ? "done" : "open", std::move(day)});
        }
    }
    // A saved daily report covers every tag of its day, so a tag-filtered range leaves the dailies out
    // rather than send what the filter was meant to hold back. Of several saves of one day, the latest.
    if (dailies && tagFilter.empty()) {
        // A null first_date, or one equal to date, marks a report of one day; reports over longer
        // spans are left out. Dates written as YYYY-MM-DD sort as text in calendar order, and both
        // ends count here, unlike the UTC bounds above.
        auto stmt = db_.prepare(std::string(kRecapSelect) +
                                " WHERE (first_date IS NULL OR first_date=date) AND date>=? AND date<=?"
                                " ORDER BY date,updated_at DESC,id DESC");
        if (!stmt) return stmt.error();
        stmt->bind(core::formatDate(first)).bind(core::formatDate(last));
        auto recaps = readAll<Recap>(*stmt, scanRecap);
        if (!recaps) return recaps.error();
        std::string lastDay;
        for (auto& r : *recaps) {
            // The sort puts the saves of one day next to each other, newest first, so remembering
            // the last day seen is enough to drop the older ones.
            if (r.Date == lastDay) continue;
            lastDay = r.Date;
            // Copied because the item needs the date twice, and r.Date is moved away in the next
            // statement.
            std::string day = r.Date;
            out.push_back({"recap", std::move(r.ID), std::move(r.Date), std::move(r.Markdown), "", {}, "", std::move(day)});
        }
    }
    if (auto st = tx.commit(); !st) return st.error();
    return out;
}

// An empty ID inserts a new report, any other ID updates that one. The checks are the same for
// both, so an update needs a complete recap too, although it writes just the text and the time;
// the other fields come back as the caller gave them.
Result<Recap> Store::SaveRecap(Recap r) {
    if (core::trimSpace(r.Timezone).empty()) return Error("recap timezone is required");
    auto zone = Location(r.Timezone);
    if (!zone) return zone.error();
    if (!core::parseDate(r.Date)) return Error("date must be YYYY-MM-DD");
    // A span of one day becomes a plain daily report: the cleared field is stored as NULL below,
    // which the dailies query in sources looks for.
    if (r.FirstDate == r.Date) r.FirstDate.clear();
    if (!r.FirstDate.empty()) {
        if (auto span = parseSpan(r.FirstDate, r.Date); !span) return span.error();
    }
    if (core::trimSpace(r.Markdown).empty() || r.Model.empty() || r.Sources.empty()) {
        return Error("a completed recap and its sources are required");
    }
    if (r.Language != "en" && r.Language != "zh-Hans" && r.Language != "zh-Hant") {
        return Error("unsupported recap language");
    }
    nlohmann::ordered_json sources = nlohmann::ordered_json::array();
    for (const auto& s : r.Sources) sources.push_back(toJSON(s));
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw out of this method.
    std::string sourcesJSON = sources.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    r.UpdatedAt = core::formatInstant(core::now());

    std::lock_guard lock(mu_);
    if (!r.ID.empty()) {
        auto stmt = db_.prepare("UPDATE recaps SET markdown=?,updated_at=? WHERE id=?");
        if (!stmt) return stmt.error();
        stmt->bind(r.Markdown).bind(r.UpdatedAt).bind(r.ID);
        if (auto st = stmt->run(); !st) return st.error();
        // The count belongs to the latest write on the connection, so it is read under the same
        // lock as the update. SQLite counts a matched row even when its values stay the same, so
        // zero means the id does not exist.
        if (db_.changes() == 0) return Error("recap not found");
        return r;
    }
    auto id = core::newID();
    if (!id) return id.error();
    auto stmt = db_.prepare(
        "INSERT INTO recaps (id,date,timezone,language,model,markdown,sources,created_at,updated_at,first_date) "
        "VALUES (?,?,?,?,?,?,?,?,?,?)");
    if (!stmt) return stmt.error();
    // The same time is bound twice: a new report starts with created_at equal to updated_at.
    stmt->bind(*id).bind(r.Date).bind(r.Timezone).bind(r.Language).bind(r.Model).bind(r.Markdown)
        .bind(sourcesJSON).bind(r.UpdatedAt).bind(r.UpdatedAt);
    if (r.FirstDate.empty()) {
        stmt->bindNull();
    } else {
        stmt->bind(r.FirstDate);
    }
    if (auto st = stmt->run(); !st) return st.error();
    r.ID = *id;
    r.CreatedAt = r.UpdatedAt;
    return r;
}

// Lists every save, including several of the same day, where sources keeps just the latest.
Result<std::vector<Recap>> Store::Recaps() {
    std::lock_guard lock(mu_);
    auto stmt = db_.prepare(std::string(kRecapSelect) + " ORDER BY date DESC,updated_at DESC,id DESC");
    if (!stmt) return stmt.error();
    return readAll<Recap>(*stmt, scanRecap);
}

}  // namespace tavrick::journal
