// The entry_slots table: entries counted per quarter hour of UTC, per kind, for every entry (sel 0),
// the untagged ones (sel 1) and each tag (sel 2), so that a reader sums a few thousand rows for a year
// instead of reading every entry. Brought up to date by the readers from the log of changes
// (kept_tables.h); older programs ignore the table, and their writes still log, since the triggers
// live in the database.
#include <string>

#include "journal/day_counts.h"
#include "journal/kept_tables.h"

namespace tavrick::journal {
namespace {

// The slot of a row's occurred_at: floor(unix seconds / 900), for the canonical form only (nine
// fraction digits and a Z, a date and time that exist). Day counts compare texts, as List's date
// range does; only in that form does a text sort among the day bounds as its instant does ("2025-01-02
// 03:00:00" sorts before every instant of January 2nd). Any other text, malformed ones included,
// goes to kIrregularSlot, and never makes a fold fail.
std::string slotOf(const std::string& row) {
    const std::string at = row + ".occurred_at";
    std::string secs = "CAST(strftime('%s', substr(" + at + ", 1, 19)) AS INTEGER)";
    return "(CASE WHEN length(" + at + ") = 30 AND " + at +
           " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]."
           "[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]Z' AND strftime('%Y-%m-%dT%H:%M:%S', substr(" + at +
           ", 1, 19)) = substr(" + at + ", 1, 19) THEN (" + secs + " - ((" + secs + " % 900) + 900) % 900) / 900 ELSE " +
           std::to_string(kIrregularSlot) + " END)";
}

// The tags of a row when they are JSON; List's tests (json_each value equal to the filter's text, and
// json_array_length(tags)=0 for untagged) read nothing else, and a row whose tags are not JSON counts
// under sel 0 only, where List would fail.
std::string jsonOf(const std::string& row) {
    return "CASE WHEN json_valid(" + row + ".tags) THEN " + row + ".tags END";
}

}  // namespace

const std::string& entrySlotsTables() {
    static const std::string text =
        "CREATE TABLE entry_slots (\n"
        "    sel INTEGER NOT NULL,\n"
        "    tag TEXT NOT NULL,\n"
        "    slot INTEGER NOT NULL,\n"
        "    kind TEXT NOT NULL,\n"
        "    n INTEGER NOT NULL,\n"
        "    PRIMARY KEY (sel, tag, slot, kind)\n"
        ") WITHOUT ROWID;\n";
    return text;
}

// Each folded row's keys with its sign, summed per key into temp.kept_slots, then added to the table;
// a key whose count reaches zero goes (a temporary trigger on this connection, so that each goes by
// its key: a row-value IN over the keys would read the table from its first column on). A tag the row
// holds twice counts once, as List's EXISTS does.
const std::string& entrySlotsApply() {
    static const std::string text = [] {
        const std::string json = jsonOf("r");
        return "CREATE TEMP TABLE IF NOT EXISTS kept_slots (sel INTEGER, tag TEXT, slot INTEGER, kind TEXT, d INTEGER);\n"
               "CREATE TEMP TRIGGER IF NOT EXISTS kept_slots_zero AFTER UPDATE OF n ON main.entry_slots"
               " WHEN new.n = 0 BEGIN DELETE FROM entry_slots WHERE sel = new.sel AND tag = new.tag"
               " AND slot = new.slot AND kind = new.kind; END;\n"
               // The slot of each row once, not in each statement below.
               "UPDATE temp.kept_rows SET slot = " + slotOf("kept_rows") + ";\n"
               "INSERT INTO temp.kept_slots SELECT 0, '', r.slot, r.kind, SUM(r.sign) FROM temp.kept_rows r"
               " GROUP BY 3, 4;\n"
               "INSERT INTO temp.kept_slots SELECT 1, '', r.slot, r.kind, SUM(r.sign) FROM temp.kept_rows r"
               " WHERE json_array_length(" + json + ") = 0 GROUP BY 3, 4;\n"
               "INSERT INTO temp.kept_slots SELECT 2, value, s, kind, SUM(sign) FROM (SELECT DISTINCT r.rowid,"
               " j.value, r.slot AS s, r.kind, r.sign FROM temp.kept_rows r, json_each(COALESCE(" + json +
               ", '[]')) j WHERE j.type IN ('text', 'array', 'object')) GROUP BY 2, 3, 4;\n"
               "INSERT INTO entry_slots (sel, tag, slot, kind, n) SELECT sel, tag, slot, kind, d FROM temp.kept_slots"
               " WHERE d <> 0 ON CONFLICT (sel, tag, slot, kind) DO UPDATE SET n = n + excluded.n;\n"
               "DELETE FROM temp.kept_slots;\n";
    }();
    return text;
}

}  // namespace tavrick::journal
