// The log of changes to entries and the fill frontier.
//
// Every writer (the app, the recorder, an older program, a sqlite3 shell) writes entries; triggers,
// which live in the database, log each written row in entry_changes: its rowid, and for an update or
// a delete the old values of the columns the kept tables read. That is one small insert per row, so a
// write stays cheap (an import of 10,000 commits in one transaction adds one log row each). The
// readers fold the log into the tables (fold.cpp).
//
// A database that had entries before the tables existed gets them empty, with a fill frontier: rows
// whose rowid is at most entry_fill.upto are not counted yet. The readers count them in chunks of
// rowids downwards, each chunk in its own short transaction; the log rows of a chunk's range are
// dropped by it, since it counts those rows as they are. upto is NULL once every row is counted.
// Until then, the reads that depend on the tables scan as before. (Inclusive bounds throughout: a
// rowid may be 2^63-1, and one past it does not exist.)
//
// The tables are trusted only when every object of theirs is there exactly as this build makes it
// (checkKeptTables): a trigger dropped by hand, or one left by an earlier build that counted in the
// writer's transaction, would leave the counts wrong for good. And rowids tie the tables to the rows:
// a file moved by "sqlite3 OLD .dump | sqlite3 NEW" or a table rebuild renumbers the rows, closing the
// gaps that deletes left. So each step notes the highest rowid and the id of its row (the stamp);
// every change to that row after the step is logged, so on open the row at the stamped rowid must
// still carry the stamped id, or be named in the log. Renumbering that closes a gap below it moves
// that row, and the tables are then made anew. (Rows inserted after the stamp are all named in the
// log under both their old and new rowids, which the folds replay correctly; the count of rows is
// no check at all, a dump keeps it.)
//
// An UPDATE that only moves a row's rowid is not logged (nothing of ours does that; VACUUM keeps the
// rowids of this table, which a test checks).
#include <algorithm>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "journal/kept_tables.h"
#include "journal/scan.h"
#include "journal/store.h"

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
    "CREATE TABLE entry_fill (one INTEGER PRIMARY KEY CHECK (one=1), upto INTEGER, stamp_rowid INTEGER,"
    " stamp_id TEXT);\n"
    "INSERT INTO entry_fill (one, upto, stamp_rowid, stamp_id) SELECT 1, MAX(rowid), MAX(rowid),"
    " (SELECT id FROM entries ORDER BY rowid DESC LIMIT 1) FROM entries;\n"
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

// What earlier builds kept under names of their own (triggers that counted in the writer's
// transaction); replaced with the rest.
constexpr const char* kEarlierObjects[][2] = {
    {"trigger", "entry_slots_insert"},    {"trigger", "entry_slots_delete"},    {"trigger", "entry_slots_update"},
    {"trigger", "entry_counts_insert"},   {"trigger", "entry_counts_delete"},   {"trigger", "entry_counts_update"},
    {"trigger", "entries_search_insert"}, {"trigger", "entries_search_delete"}, {"trigger", "entries_search_update"},
};

struct KeptObject {
    std::string type, name, table, sql;
    bool operator==(const KeptObject&) const = default;
    bool operator<(const KeptObject& o) const { return std::tie(type, name) < std::tie(o.type, o.name); }
};

Result<std::vector<KeptObject>> objects(sqlite::Conn& db, const std::string& where) {
    auto stmt = db.prepare("SELECT type, name, tbl_name, COALESCE(sql, '') FROM main.sqlite_master WHERE " + where +
                           " ORDER BY type, name");
    if (!stmt) return stmt.error();
    return readAll<KeptObject>(*stmt, [](const sqlite::Stmt& r, KeptObject& o) -> Status {
        o = {std::string(r.text(0)), std::string(r.text(1)), std::string(r.text(2)), std::string(r.text(3))};
        return core::ok();
    });
}

// The scripts that make the kept objects, in order.
std::vector<std::string> keptScripts() {
    return {entryCountsTables(), entrySlotsTables(), entrySearchTables(), std::string(kLogSchema)};
}

// The kept objects as this build makes them: the scripts run on an empty database in memory, so an
// object added to any of them is checked without a list to keep up.
struct Expected {
    std::vector<KeptObject> objects;  // sorted
    std::string names;                // every name of ours, earlier ones too, as an SQL list
    std::string drop;                 // the script that drops them all
};

Result<const Expected*> expected() {
    static std::mutex mu;
    static std::optional<Expected> made;
    std::lock_guard lock(mu);
    if (made) return &*made;
    sqlite::Conn scratch;
    if (auto st = scratch.open(":memory:"); !st) return st.error();
    if (auto st = scratch.exec(kSchema); !st) return st.error();
    auto base = objects(scratch, "1");
    if (!base) return base.error();
    for (const auto& sql : keptScripts()) {
        if (auto st = scratch.exec(sql); !st) return st.error();
    }
    auto all = objects(scratch, "1");
    if (!all) return all.error();
    Expected e;
    for (auto& o : *all) {
        if (std::find(base->begin(), base->end(), o) == base->end()) e.objects.push_back(std::move(o));
    }
    std::vector<std::pair<std::string, std::string>> ours;
    // Virtual tables first: dropping one drops its shadow tables.
    for (const auto& o : e.objects) {
        if (o.sql.rfind("CREATE VIRTUAL", 0) == 0) ours.emplace_back(o.type, o.name);
    }
    for (const auto& o : e.objects) {
        if (o.sql.rfind("CREATE VIRTUAL", 0) != 0) ours.emplace_back(o.type, o.name);
    }
    for (const auto& o : kEarlierObjects) ours.emplace_back(o[0], o[1]);
    for (const auto& [type, name] : ours) {
        e.names += (e.names.empty() ? "'" : ",'") + name + "'";
        if (type != "index") e.drop += std::string(type == "trigger" ? "DROP TRIGGER" : type == "view" ? "DROP VIEW" : "DROP TABLE") + " IF EXISTS " + name + ";\n";
    }
    made = std::move(e);
    return &*made;
}

Result<KeptCheck> check(sqlite::Conn& db) {
    auto want = expected();
    if (!want) return want.error();
    auto have = objects(db, "name IN (" + (*want)->names + ")");
    if (!have) return have.error();
    if (have->empty()) return KeptCheck::absent;
    if (*have != (*want)->objects) return KeptCheck::differs;
    auto stmt = db.prepare(
        "SELECT stamp_rowid IS NULL OR (SELECT id FROM entries WHERE rowid = stamp_rowid) IS stamp_id"
        " OR (EXISTS (SELECT 1 FROM entry_changes WHERE rid = stamp_rowid) AND"
        " COALESCE((SELECT rowid FROM entries WHERE id = stamp_id) IN (SELECT rid FROM entry_changes), 1))"
        " FROM entry_fill");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    return *row && stmt->integer(0) != 0 ? KeptCheck::exact : KeptCheck::differs;
}

}  // namespace

Result<KeptCheck> checkKeptTables(sqlite::Conn& db) {
    // One snapshot for the objects and the stamp.
    sqlite::Transaction tx(db);
    const bool own = sqlite3_get_autocommit(db.handle()) != 0;
    if (own) {
        if (auto st = tx.begin(); !st) return st.error();
    }
    auto got = check(db);
    if (own) (void)tx.commit();
    return got;
}

Status installKeptTables(sqlite::Conn& db) {
    auto now = checkKeptTables(db);
    if (!now) return now.error();
    if (*now == KeptCheck::exact) return core::ok();
    sqlite::Transaction tx(db);
    if (auto st = tx.begin(true); !st) return cannotWrite(db) ? core::ok() : st;
    // Another connection may have made them while this one waited for the write lock.
    now = check(db);
    if (!now) return now.error();
    if (*now == KeptCheck::exact) return tx.commit();
    auto want = expected();
    if (!want) return want.error();
    std::vector<std::string> scripts = keptScripts();
    scripts.insert(scripts.begin(), (*want)->drop);
    for (const std::string& sql : scripts) {
        if (auto st = db.exec(sql); !st) return cannotWrite(db) ? core::ok() : st;
    }
    auto st = tx.commit();
    return st || cannotWrite(db) ? core::ok() : st;
}

bool cannotWrite(sqlite::Conn& db) {
    switch (db.failure() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_INTERRUPT:
        return true;
    default:
        return false;
    }
}

Result<KeptState> keptState(sqlite::Conn& db) {
    auto stmt = db.prepare(
        "SELECT upto IS NULL, upto IS NULL AND NOT EXISTS (SELECT 1 FROM entry_changes) FROM entry_fill");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row) return KeptState{};
    return KeptState{stmt->integer(0) != 0, stmt->integer(1) != 0};
}

}  // namespace tavrick::journal
