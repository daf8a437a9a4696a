// The sidebar's counts kept in the database.
//
// The sidebar shows the number of entries, of untagged entries and of entries per tag. Computed from
// the rows, that is every row's JSON (about 5 s at a million entries), again after every write. So the
// database keeps them:
//
//   entry_totals      one row: total, untagged, irregular
//   entry_tag_counts  (tag, n), one row per tag in use
//
// brought up to date by the readers from the log of changes (kept_tables.h): each folded row adds its
// share (sign +1) or takes back the share it had (sign -1).
//
// Exactness. A row's share is what the scans of TagCounts would count for it, as long as its tags are
// an array of texts ("regular", which is all the recorder writes). Any other tags text (malformed
// JSON, a number in the array, an object) is counted in `irregular` and contributes nothing else;
// while irregular > 0 the readers run the original scans, which give SQLite's own answer for such
// rows (an error for malformed JSON). The JSON functions here are all guarded so that a malformed row
// never makes a fold fail.
#include "journal/entry_counts.h"

#include "journal/kept_tables.h"
#include "journal/scan.h"

namespace tavrick::journal {

using core::Result;
using core::Status;

namespace {

// 1 when the tags text x is a JSON array of texts, else 0; never fails (x need not be JSON).
std::string regular(const std::string& x) {
    return "(CASE WHEN json_valid(" + x + ") THEN json_type(" + x + ")='array' AND NOT EXISTS (SELECT 1 FROM json_each(" +
           x + ") WHERE type<>'text') ELSE 0 END)";
}

}  // namespace

const std::string& entryCountsTables() {
    static const std::string text =
        "CREATE TABLE entry_totals (\n"
        "    one INTEGER PRIMARY KEY CHECK (one=1),\n"
        "    total INTEGER NOT NULL,\n"
        "    untagged INTEGER NOT NULL,\n"
        "    irregular INTEGER NOT NULL\n"
        ");\n"
        "INSERT INTO entry_totals (one, total, untagged, irregular) VALUES (1, 0, 0, 0);\n"
        "CREATE TABLE entry_tag_counts (tag TEXT PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID;\n";
    return text;
}

// Whether each row is regular is worked out once (it parses the tags), then read by each statement.
const std::string& entryCountsApply() {
    static const std::string text =
        "UPDATE temp.kept_rows SET reg = " + regular("tags") + ";\n"
        "UPDATE entry_totals SET total=total+(SELECT COALESCE(SUM(sign),0) FROM temp.kept_rows),\n"
        " untagged=untagged+(SELECT COALESCE(SUM(sign*(CASE WHEN reg THEN json_array_length(tags)=0 ELSE 0 END)),0)"
        " FROM temp.kept_rows),\n"
        " irregular=irregular+(SELECT COALESCE(SUM(sign*(NOT reg)),0) FROM temp.kept_rows);\n"
        "INSERT INTO entry_tag_counts (tag, n) SELECT j.value, SUM(r.sign) FROM temp.kept_rows r,"
        " json_each(CASE WHEN r.reg THEN r.tags ELSE '[]' END) j WHERE 1 GROUP BY j.value"
        " ON CONFLICT (tag) DO UPDATE SET n=n+excluded.n;\n"
        "DELETE FROM entry_tag_counts WHERE n=0 AND tag IN (SELECT j.value FROM temp.kept_rows r,"
        " json_each(CASE WHEN r.reg THEN r.tags ELSE '[]' END) j);\n";
    return text;
}

Result<std::optional<TagCountsResult>> readEntryCounts(sqlite::Conn& db) {
    TagCountsResult out;
    {
        auto stmt = db.prepare("SELECT total, untagged, irregular FROM entry_totals");
        if (!stmt) return stmt.error();
        auto row = stmt->step();
        if (!row) return row.error();
        if (!*row || stmt->integer(2) != 0) return std::optional<TagCountsResult>();
        out.Total = stmt->integer(0);
        out.Untagged = stmt->integer(1);
    }
    auto stmt = db.prepare("SELECT tag, n FROM entry_tag_counts WHERE n>0 ORDER BY n DESC, tag ASC");
    if (!stmt) return stmt.error();
    auto tags = readAll<TagCount>(*stmt, [](const sqlite::Stmt& r, TagCount& t) -> Status {
        t = {std::string(r.text(0)), r.integer(1)};
        return core::ok();
    });
    if (!tags) return tags.error();
    out.Tags = std::move(*tags);
    return std::optional<TagCountsResult>(std::move(out));
}

Result<std::optional<std::vector<std::string>>> readKnownTags(sqlite::Conn& db) {
    {
        auto stmt = db.prepare("SELECT irregular FROM entry_totals");
        if (!stmt) return stmt.error();
        auto row = stmt->step();
        if (!row) return row.error();
        if (!*row || stmt->integer(0) != 0) return std::optional<std::vector<std::string>>();
    }
    // The entries' tags weigh their kept counts; the todos (thousands at most) are walked as Tags does.
    auto stmt = db.prepare(
        "SELECT value FROM (\n"
        " SELECT tag AS value, n FROM entry_tag_counts WHERE n>0\n"
        " UNION ALL SELECT value, 1 FROM todos, json_each(todos.tags)\n"
        " ) GROUP BY value ORDER BY SUM(n) DESC, value ASC");
    if (!stmt) return stmt.error();
    auto tags = readTexts(*stmt);
    if (!tags) return tags.error();
    return std::optional<std::vector<std::string>>(std::move(*tags));
}

}  // namespace tavrick::journal
