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
// - A fill step counts a range of the rows up to the frontier as they are now, drops the log rows of
//   that range (their changes are in what it counts) and moves the frontier down past it.
// Both fill temp.kept_rows and run the three modules' shares over it (kept_tables.h), then note the
// stamp (change_log.cpp).
//
// A step holds the write lock, so it is sized by what it costs: at most chunk rows, and the rows'
// texts at most kFoldBytes, which the search index's trigrams take most of the time to read (one row
// takes a step to itself whatever its size). Ranges are inclusive: a rowid may be 2^63-1.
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

// The bytes a row's texts weigh in a step.
constexpr const char* kWeight = "length(CAST(summary AS BLOB)) + length(CAST(details AS BLOB))";

// Folds the log rows of rowids from..to.
Status foldRange(sqlite::Conn& db, int64_t from, int64_t to) {
    if (auto st = run(db,
                      "INSERT INTO temp.kept_rows SELECT c.rid, -1, c.old_occurred_at, c.old_kind, c.old_tags,"
                      " c.old_summary, c.old_details, NULL, NULL FROM entry_changes c WHERE c.rid BETWEEN ?1 AND ?2"
                      " AND c.op <> 0 AND c.seq = (SELECT MIN(f.seq) FROM entry_changes f WHERE f.rid = c.rid)",
                      {from, to});
        !st) {
        return st;
    }
    if (auto st = run(db,
                      "INSERT INTO temp.kept_rows SELECT rowid, 1, occurred_at, kind, tags, summary, details, NULL, NULL"
                      " FROM entries WHERE rowid IN (SELECT rid FROM entry_changes WHERE rid BETWEEN ?1 AND ?2)",
                      {from, to});
        !st) {
        return st;
    }
    if (auto st = apply(db); !st) return st;
    return run(db, "DELETE FROM entry_changes WHERE rid BETWEEN ?1 AND ?2", {from, to});
}

// Counts the rows of rowids from..to as they are, dropping their log rows.
Status fillRange(sqlite::Conn& db, int64_t from, int64_t to) {
    if (auto st = run(db,
                      "INSERT INTO temp.kept_rows SELECT rowid, 1, occurred_at, kind, tags, summary, details, NULL, NULL"
                      " FROM entries WHERE rowid BETWEEN ?1 AND ?2",
                      {from, to});
        !st) {
        return st;
    }
    if (auto st = apply(db); !st) return st;
    return run(db, "DELETE FROM entry_changes WHERE rid BETWEEN ?1 AND ?2", {from, to});
}

// The last rowid of a fold from first: every log row of each rowid taken, up to chunk log rows or
// bytes of old and present texts (at least the first rowid's).
Result<int64_t> foldEdge(sqlite::Conn& db, int64_t first, int64_t chunk, int64_t bytes) {
    auto log = db.prepare(std::string("SELECT rid, COALESCE(length(CAST(old_summary AS BLOB)) + "
                                      "length(CAST(old_details AS BLOB)), 0) FROM entry_changes WHERE rid >= ?"
                                      " ORDER BY rid"));
    if (!log) return log.error();
    auto now = db.prepare(std::string("SELECT ") + kWeight + " FROM entries WHERE rowid = ?");
    if (!now) return now.error();
    log->bind(first);
    int64_t rows = 0, weight = 0, last = first;
    for (bool firstRow = true;; firstRow = false) {
        auto more = log->step();
        if (!more) return more.error();
        if (!*more) return kHighest;
        const int64_t rid = log->integer(0);
        if (firstRow || rid != last) {
            if (!firstRow && (rows >= chunk || weight >= bytes)) return last;
            now->reset();
            now->bind(rid);
            auto row = now->step();
            if (!row) return row.error();
            if (*row) weight += now->integer(0);
            last = rid;
        }
        ++rows;
        weight += log->integer(1);
    }
}

// The lowest rowid of a fill of the rows up to upto, counted downwards: up to chunk rows or bytes of
// texts (at least one row). nullopt when it takes every row left.
Result<std::optional<int64_t>> fillEdge(sqlite::Conn& db, int64_t upto, int64_t chunk, int64_t bytes) {
    auto stmt = db.prepare(std::string("SELECT rowid, ") + kWeight + " FROM entries WHERE rowid <= ? ORDER BY rowid DESC");
    if (!stmt) return stmt.error();
    stmt->bind(upto);
    int64_t rows = 0, weight = 0, low = upto;
    for (;;) {
        auto more = stmt->step();
        if (!more) return more.error();
        if (!*more) return std::optional<int64_t>();
        if (rows > 0 && (rows >= chunk || weight >= bytes)) return std::optional<int64_t>(low);
        low = stmt->integer(0);
        ++rows;
        weight += stmt->integer(1);
    }
}

}  // namespace

Result<bool> foldStep(sqlite::Conn& db, bool fill, int64_t chunk, int64_t bytes) {
    if (chunk < 1) chunk = 1;
    if (auto st = db.exec(kRowsTable); !st) return st.error();
    sqlite::Transaction tx(db);
    if (auto st = tx.begin(true); !st) return st.error();
    auto upto = single(db, "SELECT upto FROM entry_fill", {});
    if (!upto) return upto.error();
    // Log rows up to the frontier are the fill's.
    std::optional<int64_t> first;
    if (!*upto || **upto < kHighest) {
        auto found = single(db, "SELECT rid FROM entry_changes WHERE rid >= ? ORDER BY rid LIMIT 1",
                            {*upto ? **upto + 1 : kLowest});
        if (!found) return found.error();
        first = *found;
    }
    if (first) {
        auto last = foldEdge(db, *first, chunk, bytes);
        if (!last) return last.error();
        if (auto st = foldRange(db, *first, *last); !st) return st.error();
    } else if (*upto && fill) {
        auto low = fillEdge(db, **upto, chunk, bytes);
        if (!low) return low.error();
        // Every row left, or those from low up (and the frontier below them; none below the lowest rowid).
        const int64_t from = low->value_or(kLowest);
        if (auto st = fillRange(db, from, **upto); !st) return st.error();
        std::optional<int64_t> next;
        if (*low && **low > kLowest) next = **low - 1;
        auto set = db.prepare("UPDATE entry_fill SET upto = ?");
        if (!set) return set.error();
        if (next) {
            set->bind(*next);
        } else {
            set->bindNull();
        }
        if (auto st = set->run(); !st) return st.error();
    } else {
        if (auto st = tx.commit(); !st) return st.error();
        return false;
    }
    if (auto st = db.exec("UPDATE entry_fill SET stamp_rowid = (SELECT MAX(rowid) FROM entries),"
                          " stamp_id = (SELECT id FROM entries ORDER BY rowid DESC LIMIT 1)");
        !st) {
        return st.error();
    }
    auto more = single(db,
                       "SELECT CASE WHEN upto IS NULL THEN EXISTS (SELECT 1 FROM entry_changes)"
                       " ELSE ?1 OR EXISTS (SELECT 1 FROM entry_changes WHERE rid > upto) END FROM entry_fill",
                       {int64_t{fill}});
    if (!more) return more.error();
    if (auto st = tx.commit(); !st) return st.error();
    return more->value_or(0) != 0;
}

}  // namespace tavrick::journal
