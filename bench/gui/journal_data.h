// A deterministic generator of realistic journal entries, written straight into the entries table
// the way the recorder does (one transaction).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/timefmt.h"

namespace tavrick::bench {

// Fills an entries table that must already exist with pseudo-random rows. One seeded generator
// supplies the time gaps, id prefixes and text choices, so its draws form a single shared
// sequence: adding, removing or reordering a draw changes the rows that follow. Rows go from newer
// to older through one prepared insert, and the first failed insert ends the loop and rolls back
// the whole batch.
class Lcg {
public:
    explicit Lcg(uint64_t seed) : s_(seed) {}
    uint32_t next() {
        // Unsigned overflow is the modulus here: the state wraps at 2^64.
        s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the top 31 bits, 0 to 2^31-1, because the low bits of a power-of-two modulus
        // repeat with short periods.
        return static_cast<uint32_t>(s_ >> 33);
    }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[next() % v.size()]; }

private:
    uint64_t s_;
};

// n entries, newest at `newest`, on average every `spacing` apart. Returns an error text or "".
inline std::string generateEntries(const std::string& path, int n, uint64_t seed = 42,
                                   std::chrono::minutes spacing = std::chrono::minutes(23)) {
    static const std::vector<std::string> kinds = {"milestone", "release", "deployment", "migration",
                                                   "decision", "blocker", "note", "incident"};
    static const std::vector<std::string> verbs = {"Ship", "Fix", "Refactor", "Migrate", "Document", "Review",
                                                   "Deploy", "Benchmark", "Design", "Untangle", "Harden", "Profile"};
    static const std::vector<std::string> things = {
        "the login flow",       "token refresh",        "the sync queue",        "search indexing",
        "the billing webhook",  "CSV import",           "the recap generator",   "dark mode colours",
        "the tray menu",        "SQLite WAL settings",  "the onboarding screens","release notes for 2.4",
        "the flaky CI job",     "cache invalidation",   "time-zone handling",    "the settings page"};
    static const std::vector<std::string> tails = {"", " before the freeze", " for the beta", " after review",
                                                   " with the new schema", " (second pass)"};
    // JSON array text, stored as is. The empty array is listed twice, so about two entries in ten
    // have no tags.
    static const std::vector<std::string> tagSets = {"[]", "[\"api\"]", "[\"api\",\"docs\"]", "[\"backend\"]",
                                                     "[\"frontend\",\"ux\"]", "[\"infra\"]", "[\"release\"]",
                                                     "[\"backend\",\"perf\"]", "[]", "[\"docs\"]"};
    static const std::vector<std::string> zones = {"Europe/Berlin", "America/New_York", "Asia/Shanghai", "UTC",
                                                   "+05:30", "Asia/Tokyo"};
    static const std::vector<std::string> projects = {"/home/dev/src/tavrick", "/home/dev/src/billing",
                                                      "/home/dev/src/website", ""};
    static const std::vector<std::string> details = {
        "",
        "Kept the old endpoint for one release; clients switch over with **2.4**.",
        "## Why\n\nThe queue stalled under load.\n\n- moved retries to a backoff\n- added a metric for depth\n\n"
        "See `sync/worker.go` and [the issue](https://example.com/issues/42).",
        "Measured before and after: p95 went from 180 ms to 45 ms.",
        "Blocked on the vendor's sandbox; asked their support for a key.",
    };
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return "cannot open " + path;
    sqlite3_busy_timeout(db, 5000);
    // The switch to WAL comes before BEGIN because SQLite cannot change into or out of WAL inside
    // a transaction.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO entries (id, occurred_at, timezone, project, tags, kind, summary, details, "
                       "source_ref, event_key) VALUES (?,?,?,?,?,?,?,?,?,NULL)",
                       -1, &st, nullptr);
    Lcg r(seed);
    auto t = *core::parseInstant("2025-03-14T17:45:00Z");
    std::string err;
    for (int i = 0; i < n && err.empty(); ++i) {
        // With 23 minutes the remainder is 0 to 2759, so each step back is 1 to 2760 seconds,
        // about 23 minutes on average. The added second keeps times strictly decreasing; spacing
        // must be above zero.
        t -= std::chrono::seconds(r.next() % (2 * spacing.count() * 60) + 1);
        char id[32];
        // The index keeps ids distinct within a run even if the random prefix repeats: entry 42
        // ends in -000042.
        std::snprintf(id, sizeof id, "%08x-%06d", r.next(), i);
        const std::string stamp = core::formatEntryInstant(t);
        const std::string summary = r.pick(verbs) + " " + r.pick(things) + r.pick(tails);
        // About one entry in three gets a source, and only those use the second draw.
        const std::string source = r.next() % 3 == 0 ? "commit " + std::to_string(r.next() % 0xfffffff) : "";
        // Slot k feeds parameter k + 1, so this order must follow the column list: slot 1, the
        // stamp, goes to occurred_at. Slot 0 is unused because the id is bound separately.
        const std::string* vals[] = {nullptr, &stamp, &r.pick(zones), &r.pick(projects), &r.pick(tagSets),
                                     &r.pick(kinds), &summary, &r.pick(details), &source};
        sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
        for (int k = 1; k < 9; ++k) sqlite3_bind_text(st, k + 1, vals[k]->c_str(), -1, SQLITE_TRANSIENT);
        // The message is copied before the reset and rollback, which could replace it on the
        // connection.
        if (sqlite3_step(st) != SQLITE_DONE) err = sqlite3_errmsg(db);
        sqlite3_reset(st);
    }
    // Finalized before the close, which SQLite refuses while a statement is still open.
    sqlite3_finalize(st);
    sqlite3_exec(db, err.empty() ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return err;
}

}  // namespace tavrick::bench
