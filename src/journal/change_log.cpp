// The log of changes to entries and the fill frontier.
//
// Every writer (the app, the recorder, an older program, a sqlite3 shell) writes entries; triggers,
// which live in the database, log each written row in entry_changes: its rowid, and for an update or
// a delete the old values of the columns the kept tables read. That is one small insert per row, so a
// write stays cheap (an import of 10,000 commits in one transaction adds one log row each). The
// readers fold the log into the tables (fold.cpp).
//
// A database that had entries before the tables existed gets them empty, with a fill frontier: rows
// whose rowid is below entry_fill.below are not counted yet. The readers count them in chunks of
// rowids downwards, each chunk in its own short transaction; the log rows of a chunk's range are
// dropped by it, since it counts those rows as they are. below is NULL once every row is counted.
// Until then, the reads that depend on the tables scan as before.
//
// An UPDATE that only moves a row's rowid is not logged (nothing of ours does that; VACUUM keeps the
// rowids of this table, which a test checks).
#include "journal/kept_tables.h"

namespace tavrick::journal {

using core::Result;
using core::Status;

namespace {

constexpr const char* kLogSchema =
    "CREATE TABLE entry_changes (\n"
    "    seq INTEGER PRIMARY KEY,\n"
    "    rid INTEGER NOT NULL,\n"
    "    op INTEGER NOT NULL,\n"  // 0 insert, 1 update, 2 delete
    "    old_occurred_at TEXT,\n"
    "    old_kind TEXT,\n"
    "    old_tags TEXT,\n"
    "    old_summary TEXT,\n"
    "    old_details TEXT\n"
    ");\n"
    "CREATE INDEX entry_changes_rid ON entry_changes (rid, seq);\n"
    "CREATE TABLE entry_fill (one INTEGER PRIMARY KEY CHECK (one=1), below INTEGER);\n"
    "INSERT INTO entry_fill (one, below) SELECT 1, MAX(rowid)+1 FROM entries;\n"
    "CREATE TRIGGER entry_changes_insert AFTER INSERT ON entries BEGIN\n"
    "INSERT INTO entry_changes (rid, op) VALUES (new.rowid, 0);\n"
    "END;\n"
    "CREATE TRIGGER entry_changes_update AFTER UPDATE OF occurred_at, kind, tags, summary, details ON entries BEGIN\n"
    "INSERT INTO entry_changes (rid, op, old_occurred_at, old_kind, old_tags, old_summary, old_details)"
    " VALUES (old.rowid, 1, old.occurred_at, old.kind, old.tags, old.summary, old.details);\n"
    "END;\n"
    "CREATE TRIGGER entry_changes_delete AFTER DELETE ON entries BEGIN\n"
    "INSERT INTO entry_changes (rid, op, old_occurred_at, old_kind, old_tags, old_summary, old_details)"
    " VALUES (old.rowid, 2, old.occurred_at, old.kind, old.tags, old.summary, old.details);\n"
    "END;\n";

// Without entry_fill, whatever else is there cannot be trusted: a partial set (an object dropped by
// hand), or what earlier builds kept by triggers that counted in the writer's transaction (which
// would make every write dear again). It is all replaced.
constexpr const char* kEarlierObjects =
    "DROP TRIGGER IF EXISTS entry_changes_insert; DROP TRIGGER IF EXISTS entry_changes_update;\n"
    "DROP TRIGGER IF EXISTS entry_changes_delete; DROP TABLE IF EXISTS entry_changes;\n"
    "DROP TRIGGER IF EXISTS entry_slots_insert; DROP TRIGGER IF EXISTS entry_slots_delete;\n"
    "DROP TRIGGER IF EXISTS entry_slots_update; DROP TRIGGER IF EXISTS entry_counts_insert;\n"
    "DROP TRIGGER IF EXISTS entry_counts_delete; DROP TRIGGER IF EXISTS entry_counts_update;\n"
    "DROP TRIGGER IF EXISTS entries_search_insert; DROP TRIGGER IF EXISTS entries_search_delete;\n"
    "DROP TRIGGER IF EXISTS entries_search_update;\n"
    "DROP TABLE IF EXISTS entry_slots; DROP TABLE IF EXISTS entry_totals; DROP TABLE IF EXISTS entry_tag_counts;\n"
    "DROP TABLE IF EXISTS entries_search; DROP TABLE IF EXISTS entries_search_nul;\n"
    "DROP TABLE IF EXISTS entries_search_short; DROP TABLE IF EXISTS entry_fill;\n";

}  // namespace

Result<bool> hasKeptTables(sqlite::Conn& db) {
    // A file whose tables predate the short-query index (and whose search index holds unfolded text)
    // gets them all anew.
    auto stmt = db.prepare(
        "SELECT count(*)=2 FROM sqlite_master WHERE type='table' AND name IN ('entry_fill','entries_search_short')");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    return *row && stmt->integer(0) != 0;
}

Status installKeptTables(sqlite::Conn& db) {
    auto has = hasKeptTables(db);
    if (!has) return has.error();
    if (*has) return core::ok();
    sqlite::Transaction tx(db);
    if (auto st = tx.begin(true); !st) {
        const int rc = sqlite3_errcode(db.handle()) & 0xff;
        return rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_READONLY ? core::ok() : st;
    }
    // Another connection may have added them while this one waited for the write lock.
    has = hasKeptTables(db);
    if (!has) return has.error();
    if (*has) return tx.commit();
    for (const std::string& sql : {std::string(kEarlierObjects), entryCountsTables(), entrySlotsTables(),
                                   entrySearchTables(), std::string(kLogSchema)}) {
        if (auto st = db.exec(sql); !st) return st;
    }
    return tx.commit();
}

Result<KeptState> keptState(sqlite::Conn& db) {
    auto stmt = db.prepare(
        "SELECT below IS NULL, below IS NULL AND NOT EXISTS (SELECT 1 FROM entry_changes) FROM entry_fill");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row) return KeptState{};
    return KeptState{stmt->integer(0) != 0, stmt->integer(1) != 0};
}

}  // namespace tavrick::journal
