// Folding the log of changes into the kept tables, and counting the rows older than them.
//
// A step is one write transaction, so the entries cannot move under it, and it leaves the tables exact
// for the rows it covers:
// - A fold takes the log rows of a range of rowids (all of them, however many changes each row had).
//   For each rowid it takes back the row as it was before its first logged change (nothing when that
//   change is an insert: the rowid was free; else that change's old values, which are what the tables
//   counted) and adds the row as it is now (nothing when it is gone), then deletes those log rows. A
//   row inserted, updated and deleted between two folds nets to nothing; a reused rowid's first
//   logged change is the delete of its former row, so the former row is taken back and the new added.
// - A fill step counts a range of the rows below the frontier as they are now, drops the log rows of
//   that range (their changes are in what it counts) and moves the frontier down past it.
// Both fill temp.kept_rows and run the three modules' shares over it (kept_tables.h).
#include <initializer_list>
#include <limits>
#include <optional>

#include "journal/kept_tables.h"

namespace tavrick::journal {

using core::Result;
using core::Status;

namespace {

constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();

constexpr const char* kRowsTable =
    "CREATE TEMP TABLE IF NOT EXISTS kept_rows (rid INTEGER, sign INTEGER, occurred_at TEXT, kind TEXT, tags TEXT,"
    " summary TEXT, details TEXT, slot INTEGER, reg INTEGER)";

// An integer from a one-row query; nullopt when it gives no row or NULL.
Result<std::optional<int64_t>> single(sqlite::Conn& db, const std::string& sql, std::initializer_list<int64_t> args) {
    auto stmt = db.prepare(sql);
    if (!stmt) return stmt.error();
    for (int64_t a : args) stmt->bind(a);
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row || stmt->isNull(0)) return std::optional<int64_t>();
    return std::optional<int64_t>(stmt->integer(0));
}

Status run(sqlite::Conn& db, const std::string& sql, std::initializer_list<int64_t> args) {
    auto stmt = db.prepare(sql);
    if (!stmt) return stmt.error();
    for (int64_t a : args) stmt->bind(a);
    return stmt->run();
}

Status apply(sqlite::Conn& db) {
    for (const std::string* sql : {&entryCountsApply(), &entrySlotsApply(), &entrySearchApply()}) {
        if (auto st = db.exec(*sql); !st) return st;
    }
    return db.exec("DELETE FROM temp.kept_rows");
}

// Folds the log rows of rowids from..to-1.
Status foldRange(sqlite::Conn& db, int64_t from, int64_t to) {
    if (auto st = run(db,
                      "INSERT INTO temp.kept_rows SELECT c.rid, -1, c.old_occurred_at, c.old_kind, c.old_tags,"
                      " c.old_summary, c.old_details, NULL, NULL FROM entry_changes c WHERE c.rid >= ?1 AND c.rid < ?2"
                      " AND c.op <> 0 AND c.seq = (SELECT MIN(f.seq) FROM entry_changes f WHERE f.rid = c.rid)",
                      {from, to});
        !st) {
        return st;
    }
    if (auto st = run(db,
                      "INSERT INTO temp.kept_rows SELECT rowid, 1, occurred_at, kind, tags, summary, details, NULL, NULL"
                      " FROM entries WHERE rowid IN (SELECT rid FROM entry_changes WHERE rid >= ?1 AND rid < ?2)",
                      {from, to});
        !st) {
        return st;
    }
    if (auto st = apply(db); !st) return st;
    return run(db, "DELETE FROM entry_changes WHERE rid >= ?1 AND rid < ?2", {from, to});
}

// Counts the rows of rowids from..to-1 as they are, dropping their log rows.
Status fillRange(sqlite::Conn& db, int64_t from, int64_t to) {
    if (auto st = run(db,
                      "INSERT INTO temp.kept_rows SELECT rowid, 1, occurred_at, kind, tags, summary, details, NULL, NULL"
                      " FROM entries WHERE rowid >= ?1 AND rowid < ?2",
                      {from, to});
        !st) {
        return st;
    }
    if (auto st = apply(db); !st) return st;
    return run(db, "DELETE FROM entry_changes WHERE rid >= ?1 AND rid < ?2", {from, to});
}

}  // namespace

Result<bool> foldStep(sqlite::Conn& db, bool fill, int64_t chunk) {
    if (chunk < 1) chunk = 1;
    if (auto st = db.exec(kRowsTable); !st) return st.error();
    sqlite::Transaction tx(db);
    if (auto st = tx.begin(true); !st) return st.error();
    auto below = single(db, "SELECT below FROM entry_fill", {});
    if (!below) return below.error();
    // Log rows below the frontier are the fill's.
    const int64_t floor = below->value_or(kLowest);
    auto first = single(db, "SELECT rid FROM entry_changes WHERE rid >= ? ORDER BY rid LIMIT 1", {floor});
    if (!first) return first.error();
    if (*first) {
        // Up to chunk log rows, and every log row of the rowids among them.
        auto edge = single(db, "SELECT rid FROM entry_changes WHERE rid >= ? ORDER BY rid LIMIT 1 OFFSET ?",
                           {**first, chunk});
        if (!edge) return edge.error();
        int64_t to = edge->value_or(kHighest);
        if (to == **first) to = **first + 1;
        if (auto st = foldRange(db, **first, to); !st) return st.error();
    } else if (*below && fill) {
        auto edge = single(db, "SELECT rowid FROM entries WHERE rowid < ? ORDER BY rowid DESC LIMIT 1 OFFSET ?",
                           {**below, chunk - 1});
        if (!edge) return edge.error();
        const int64_t from = edge->value_or(kLowest);
        if (auto st = fillRange(db, from, **below); !st) return st.error();
        if (auto st = run(db, "UPDATE entry_fill SET below = CASE WHEN ?1 = ?2 THEN NULL ELSE ?1 END", {from, kLowest});
            !st) {
            return st.error();
        }
    } else {
        if (auto st = tx.commit(); !st) return st.error();
        return false;
    }
    auto more = single(db,
                       "SELECT EXISTS (SELECT 1 FROM entry_changes WHERE rid >= (SELECT COALESCE(below, ?1) FROM"
                       " entry_fill)) OR (?2 AND (SELECT below IS NOT NULL FROM entry_fill))",
                       {kLowest, int64_t{fill}});
    if (!more) return more.error();
    if (auto st = tx.commit(); !st) return st.error();
    return more->value_or(0) != 0;
}

}  // namespace tavrick::journal
