// The entry_slots table: entries counted per quarter hour of UTC, per kind, for every entry (sel 0),
// the untagged ones (sel 1) and each tag (sel 2), kept by triggers on entries so that any writer (the
// recorder, git capture's updates and removals) maintains it and a reader sums a few thousand rows
// for a year instead of reading every entry. Older programs ignore the table; their writes still run
// the triggers, since triggers live in the database.
#include <string>

#include "journal/day_counts.h"

namespace tavrick::journal {
namespace {

// The slot of a row's occurred_at: floor(unix seconds / 900). Malformed instants get a slot far
// before any day a reader asks for, so that a bad row never makes a write fail.
std::string slotOf(const std::string& row) {
    std::string secs = "CAST(strftime('%s', substr(" + row + ".occurred_at, 1, 19)) AS INTEGER)";
    return "COALESCE((" + secs + " - ((" + secs + " % 900) + 900) % 900) / 900, -4000000000000)";
}

// The (sel, tag) keys a row counts under. The tag test is List's (json_each value equal to the
// filter's text), and the untagged test is List's json_array_length(tags)=0; a row whose tags are
// not JSON counts under sel 0 only, where List would fail.
std::string keysOf(const std::string& row) {
    std::string json = "CASE WHEN json_valid(" + row + ".tags) THEN " + row + ".tags END";
    return "SELECT 0 AS sel, '' AS tag"
           " UNION ALL SELECT 1, '' WHERE json_array_length(" + json + ") = 0"
           " UNION ALL SELECT DISTINCT 2, value FROM json_each(COALESCE(" + json + ", '[]'))"
           " WHERE type IN ('text', 'array', 'object')";
}

std::string addRow(const std::string& row) {
    return "INSERT INTO entry_slots (sel, tag, slot, kind, n) SELECT sel, tag, " + slotOf(row) + ", " + row +
           ".kind, 1 FROM (" + keysOf(row) + ") WHERE true ON CONFLICT (sel, tag, slot, kind) DO UPDATE SET n = n + 1;\n";
}

// One statement per kind of key, each an index lookup (a row-value IN over the keys' compound select
// would scan the whole table).
std::string removeRow(const std::string& row) {
    std::string json = "CASE WHEN json_valid(" + row + ".tags) THEN " + row + ".tags END";
    std::string at = " AND slot = " + slotOf(row) + " AND kind = " + row + ".kind";
    std::string keys[] = {
        "sel = 0 AND tag = ''" + at,
        "sel = 1 AND tag = ''" + at + " AND json_array_length(" + json + ") = 0",
        "sel = 2 AND tag IN (SELECT value FROM json_each(COALESCE(" + json +
            ", '[]')) WHERE type IN ('text', 'array', 'object'))" + at,
    };
    std::string out;
    for (const auto& k : keys) out += "UPDATE entry_slots SET n = n - 1 WHERE " + k + ";\n";
    for (const auto& k : keys) out += "DELETE FROM entry_slots WHERE " + k + " AND n <= 0;\n";
    return out;
}

}  // namespace

const std::string& entrySlotsSchema() {
    static const std::string text =
        "CREATE TABLE IF NOT EXISTS entry_slots (\n"
        "    sel INTEGER NOT NULL,\n"
        "    tag TEXT NOT NULL,\n"
        "    slot INTEGER NOT NULL,\n"
        "    kind TEXT NOT NULL,\n"
        "    n INTEGER NOT NULL,\n"
        "    PRIMARY KEY (sel, tag, slot, kind)\n"
        ") WITHOUT ROWID;\n"
        "CREATE TRIGGER IF NOT EXISTS entry_slots_insert AFTER INSERT ON entries BEGIN\n" +
        addRow("NEW") +
        "END;\n"
        "CREATE TRIGGER IF NOT EXISTS entry_slots_delete AFTER DELETE ON entries BEGIN\n" +
        removeRow("OLD") +
        "END;\n"
        "CREATE TRIGGER IF NOT EXISTS entry_slots_update AFTER UPDATE OF occurred_at, kind, tags ON entries BEGIN\n" +
        removeRow("OLD") + addRow("NEW") + "END;\n";
    return text;
}

namespace {

// The fill of a new table: the same keys as the triggers, grouped.
std::string fillText() {
    std::string json = "CASE WHEN json_valid(e.tags) THEN e.tags END";
    std::string slot = slotOf("e");
    return "INSERT INTO entry_slots (sel, tag, slot, kind, n)"
           " SELECT 0, '', " + slot + ", kind, COUNT(*) FROM entries e GROUP BY 3, 4;\n"
           "INSERT INTO entry_slots (sel, tag, slot, kind, n)"
           " SELECT 1, '', " + slot + ", kind, COUNT(*) FROM entries e WHERE json_array_length(" + json +
           ") = 0 GROUP BY 3, 4;\n"
           "INSERT INTO entry_slots (sel, tag, slot, kind, n)"
           " SELECT 2, value, s, kind, COUNT(*) FROM (SELECT DISTINCT e.rowid, j.value, " + slot + " AS s, e.kind"
           " FROM entries e, json_each(COALESCE(" + json + ", '[]')) j WHERE j.type IN ('text', 'array', 'object'))"
           " GROUP BY 2, 3, 4;\n";
}

}  // namespace

core::Status ensureEntrySlots(sqlite::Conn& db) {
    auto present = [&]() -> core::Result<bool> {
        auto stmt = db.prepare(
            "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'entry_slots') OR (type = 'trigger'"
            " AND name IN ('entry_slots_insert', 'entry_slots_delete', 'entry_slots_update'))");
        if (!stmt) return stmt.error();
        auto row = stmt->step();
        if (!row) return row.error();
        return *row && stmt->integer(0) == 4;
    };
    auto before = present();
    if (!before) return before.error();
    if (*before) return core::ok();
    sqlite::Transaction tx(db);
    if (auto st = tx.begin(true); !st) return st;
    // Another connection may have made it while this one waited for the write lock.
    auto again = present();
    if (!again) return again.error();
    if (*again) return tx.commit();
    // A partial set (a trigger dropped by hand) cannot be trusted: start over from the entries.
    for (const char* drop : {"DROP TRIGGER IF EXISTS entry_slots_insert", "DROP TRIGGER IF EXISTS entry_slots_delete",
                             "DROP TRIGGER IF EXISTS entry_slots_update", "DROP TABLE IF EXISTS entry_slots"}) {
        if (auto st = db.exec(drop); !st) return st;
    }
    if (auto st = db.exec(entrySlotsSchema()); !st) return st;
    if (auto st = db.exec(fillText()); !st) return st;
    return tx.commit();
}

}  // namespace tavrick::journal
