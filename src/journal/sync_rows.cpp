#include "journal/sync_rows.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "core/clock.h"
#include "core/random.h"
#include "core/text.h"

namespace tavrick::journal::syncdb {

using core::Error;
using core::Result;
using core::Status;

namespace {

constexpr const char* kTables[] = {"entries", "todos", "recaps"};

bool syncedTable(std::string_view t) {
    return std::find(std::begin(kTables), std::end(kTables), t) != std::end(kTables);
}

constexpr const char* kSchema =
    "CREATE TABLE sync_device (\n"
    "    one INTEGER PRIMARY KEY CHECK (one=1),\n"
    "    id TEXT NOT NULL,\n"
    "    name TEXT NOT NULL,\n"
    "    folder TEXT NOT NULL DEFAULT '',\n"
    "    lseq INTEGER NOT NULL DEFAULT 0,\n"
    "    exported INTEGER NOT NULL DEFAULT 0,\n"
    "    next_seq INTEGER NOT NULL DEFAULT 1,\n"
    "    last_result TEXT NOT NULL DEFAULT '',\n"
    "    last_at TEXT NOT NULL DEFAULT ''\n"
    ");\n"
    "CREATE TABLE sync_log (seq INTEGER PRIMARY KEY, tbl TEXT NOT NULL, id TEXT NOT NULL, at TEXT NOT NULL);\n"
    "CREATE TABLE sync_rows (\n"
    "    tbl TEXT NOT NULL,\n"
    "    id TEXT NOT NULL,\n"
    "    vv TEXT NOT NULL,\n"
    "    at TEXT NOT NULL,\n"
    "    dev TEXT NOT NULL,\n"
    "    lseq INTEGER,\n"
    "    PRIMARY KEY (tbl, id)\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX sync_rows_lseq ON sync_rows (lseq) WHERE lseq IS NOT NULL;\n"
    "CREATE TABLE sync_peers (dev TEXT PRIMARY KEY, name TEXT NOT NULL, applied INTEGER NOT NULL,"
    " last_segment_at TEXT NOT NULL);\n"
    "CREATE TABLE sync_apply (one INTEGER);\n"
    // A commit captured on two machines is found by its hash, whatever the project folder.
    "CREATE INDEX IF NOT EXISTS sync_commit_key ON entries (event_key) WHERE kind='commit';\n"
    "CREATE INDEX IF NOT EXISTS sync_commit_source ON entries (source_ref) WHERE kind='commit';\n";

std::string triggers(const std::string& t) {
    const std::string when = " WHEN NOT EXISTS (SELECT 1 FROM sync_apply) BEGIN\n";
    const std::string now = "strftime('%Y-%m-%dT%H:%M:%fZ','now')";
    return "CREATE TRIGGER sync_" + t + "_insert AFTER INSERT ON " + t + when +
           "INSERT INTO sync_log (tbl, id, at) VALUES ('" + t + "', new.id, " + now + ");\nEND;\n" +
           "CREATE TRIGGER sync_" + t + "_update AFTER UPDATE ON " + t + when +
           "INSERT INTO sync_log (tbl, id, at) VALUES ('" + t + "', new.id, " + now + ");\n" +
           "INSERT INTO sync_log (tbl, id, at) SELECT '" + t + "', old.id, " + now + " WHERE old.id IS NOT new.id;\nEND;\n" +
           "CREATE TRIGGER sync_" + t + "_delete AFTER DELETE ON " + t + when +
           "INSERT INTO sync_log (tbl, id, at) VALUES ('" + t + "', old.id, " + now + ");\nEND;\n";
}

// The statements of one store call, prepared once: an apply runs the same few for every row.
// Released (finalized) before the call's transaction ends.
struct Cache {
    sqlite3* owner = nullptr;
    std::unordered_map<std::string, sqlite::Stmt> stmts;
    std::unordered_map<std::string, std::vector<std::string>> columns;
};
thread_local Cache cache;

Result<sqlite::Stmt*> cached(sqlite::Conn& db, const std::string& sql) {
    if (cache.owner != db.handle()) {
        releaseStatements();
        cache.owner = db.handle();
    }
    auto it = cache.stmts.find(sql);
    if (it == cache.stmts.end()) {
        auto stmt = db.prepare(sql);
        if (!stmt) return stmt.error();
        it = cache.stmts.emplace(sql, std::move(*stmt)).first;
    } else {
        it->second.reset();
    }
    return &it->second;
}

Result<std::vector<std::string>> columnsOf(sqlite::Conn& db, const std::string& table) {
    if (cache.owner == db.handle()) {
        if (auto it = cache.columns.find(table); it != cache.columns.end()) return it->second;
    }
    auto stmt = db.prepare("SELECT name FROM pragma_table_info('" + table + "')");
    if (!stmt) return stmt.error();
    std::vector<std::string> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return row.error();
        if (!*row) break;
        out.emplace_back(stmt->text(0));
    }
    if (cache.owner == db.handle()) cache.columns[table] = out;
    return out;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

struct Version {
    Vector vv;
    std::string at, dev;
    std::optional<int64_t> lseq;
};

Result<std::optional<Version>> versionOf(sqlite::Conn& db, const std::string& table, const std::string& id) {
    auto stmt = cached(db, "SELECT vv, at, dev, lseq FROM sync_rows WHERE tbl=? AND id=?");
    if (!stmt) return stmt.error();
    (*stmt)->bind(table).bind(id);
    auto row = (*stmt)->step();
    if (!row) return row.error();
    if (!*row) return std::optional<Version>();
    auto vv = parseVector((*stmt)->text(0));
    if (!vv) return Error("sync: malformed version of " + table + " " + id);
    Version v{*vv, std::string((*stmt)->text(1)), std::string((*stmt)->text(2)), std::nullopt};
    if (!(*stmt)->isNull(3)) v.lseq = (*stmt)->integer(3);
    return std::optional<Version>(std::move(v));
}

Status putVersion(sqlite::Conn& db, const std::string& table, const std::string& id, const Version& v) {
    auto stmt = cached(db, 
        "INSERT INTO sync_rows (tbl, id, vv, at, dev, lseq) VALUES (?,?,?,?,?,?) ON CONFLICT (tbl, id) DO UPDATE"
        " SET vv=excluded.vv, at=excluded.at, dev=excluded.dev, lseq=excluded.lseq");
    if (!stmt) return stmt.error();
    (*stmt)->bind(table).bind(id).bind(formatVector(v.vv)).bind(v.at).bind(v.dev);
    if (v.lseq) {
        (*stmt)->bind(*v.lseq);
    } else {
        (*stmt)->bindNull();
    }
    return (*stmt)->run();
}

Status saveCounters(sqlite::Conn& db, const DeviceRow& dev) {
    auto stmt = cached(db, "UPDATE sync_device SET lseq=?, exported=?, next_seq=?");
    if (!stmt) return stmt.error();
    (*stmt)->bind(dev.Lseq).bind(dev.Exported).bind(dev.NextSeq);
    return (*stmt)->run();
}

std::string field(const nlohmann::json& row, const char* key) {
    auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string gitHash(const std::string& ref) {
    return ref.rfind("git:", 0) == 0 && ref.size() > 4 ? ref : "";
}

Status deleteRow(sqlite::Conn& db, const std::string& table, const std::string& id) {
    auto stmt = cached(db, "DELETE FROM " + table + " WHERE id=?");
    if (!stmt) return stmt.error();
    (*stmt)->bind(id);
    return (*stmt)->run();
}

// The entries that record the same event as row: the same project and key, or, for a commit, the
// same commit hash in key or source (the project folder may differ between machines). Of them all
// only the smallest id stays, on every device; the others are removed here. True when id stays.
Result<bool> mergeDuplicates(sqlite::Conn& db, const std::string& id, const nlohmann::json& row) {
    const std::string project = field(row, "project"), key = field(row, "event_key"), kind = field(row, "kind");
    std::vector<std::string> others;
    auto collect = [&](const std::string& sql, const std::vector<std::string>& args) -> Status {
        auto stmt = cached(db, sql);
        if (!stmt) return stmt.error();
        (*stmt)->bind(id);
        for (const auto& a : args) (*stmt)->bind(a);
        for (;;) {
            auto more = (*stmt)->step();
            if (!more) return more.error();
            if (!*more) return core::ok();
            others.emplace_back((*stmt)->text(0));
        }
    };
    if (!key.empty()) {
        if (auto st = collect("SELECT id FROM entries WHERE id<>? AND project=? AND event_key=?", {project, key}); !st) return st.error();
    }
    const std::string byKey = gitHash(key), bySource = gitHash(field(row, "source_ref"));
    if (kind == "commit" && (!byKey.empty() || !bySource.empty())) {
        const std::string a = byKey.empty() ? bySource : byKey, b = bySource.empty() ? byKey : bySource;
        if (auto st = collect("SELECT id FROM entries WHERE id<>? AND kind='commit' AND event_key IN (?,?)", {a, b}); !st) return st.error();
        if (auto st = collect("SELECT id FROM entries WHERE id<>? AND kind='commit' AND source_ref IN (?,?)", {a, b}); !st) return st.error();
    }
    if (others.empty()) return true;
    std::string smallest = *std::min_element(others.begin(), others.end());
    bool keep = id < smallest;
    for (const auto& o : others) {
        if (o == smallest && !keep) continue;
        if (auto st = deleteRow(db, "entries", o); !st) return st.error();
    }
    return keep;
}

// Writes the row (every local column; one the segment lacks is NULL).
Status upsertRow(sqlite::Conn& db, const std::string& table, const std::string& id, const nlohmann::json& row) {
    auto cols = columnsOf(db, table);
    if (!cols) return cols.error();
    std::string names, marks, sets;
    for (const auto& c : *cols) {
        names += (names.empty() ? "" : ",") + quoted(c);
        marks += marks.empty() ? "?" : ",?";
        if (c != "id") sets += (sets.empty() ? "" : ",") + quoted(c) + "=excluded." + quoted(c);
    }
    auto stmt = cached(db, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ") ON CONFLICT (id) DO UPDATE SET " + sets);
    if (!stmt) return stmt.error();
    for (const auto& c : *cols) {
        if (c == "id") {
            (*stmt)->bind(id);
            continue;
        }
        auto it = row.find(c);
        if (it == row.end() || it->is_null()) {
            (*stmt)->bindNull();
        } else {
            (*stmt)->bind(it->get_ref<const std::string&>());
        }
    }
    return (*stmt)->run();
}

// The synced columns of two versions of a row hold the same values.
bool sameContent(const nlohmann::json& a, const nlohmann::json& b) {
    for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() ? !it->is_null() : *other != *it) return false;
    }
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!a.contains(it.key()) && !it->is_null()) return false;
    }
    return true;
}

}  // namespace

std::optional<Vector> parseVector(std::string_view text) {
    Vector v;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        auto colon = part.find(':');
        if (colon == std::string_view::npos || !validDeviceID(part.substr(0, colon))) return std::nullopt;
        int64_t n = 0;
        std::string_view digits = part.substr(colon + 1);
        if (digits.empty() || digits.size() > 15) return std::nullopt;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        v[std::string(part.substr(0, colon))] = n;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return v;
}

std::string formatVector(const Vector& v) {
    std::string out;
    for (const auto& [dev, n] : v) out += (out.empty() ? "" : ",") + dev + ":" + std::to_string(n);
    return out;
}

Order compare(const Vector& a, const Vector& b) {
    bool less = false, more = false;
    auto at = [](const Vector& v, const std::string& k) {
        auto it = v.find(k);
        return it == v.end() ? 0 : it->second;
    };
    for (const auto& [k, n] : a) {
        if (n > at(b, k)) more = true;
        if (n < at(b, k)) less = true;
    }
    for (const auto& [k, n] : b) {
        if (n > at(a, k)) less = true;
    }
    if (less && more) return Order::Concurrent;
    if (more) return Order::After;
    if (less) return Order::Before;
    return Order::Equal;
}

Result<bool> installed(sqlite::Conn& db) {
    auto stmt = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='sync_device'");
    if (!stmt) return stmt.error();
    return stmt->step();
}

Status install(sqlite::Conn& db, const std::string& name) {
    if (auto st = db.exec(kSchema); !st) return st;
    for (const char* t : kTables) {
        if (auto st = db.exec(triggers(t)); !st) return st;
    }
    auto id = core::newID();
    if (!id) return id.error();
    DeviceRow dev{*id, name, "", 0, 0, 1};
    // Every row present is this device's first version of it.
    const std::string at = syncTime(core::now()), vv = *id + ":1";
    for (const char* t : kTables) {
        auto stmt = db.prepare(std::string("INSERT INTO sync_rows (tbl, id, vv, at, dev, lseq) SELECT '") + t +
                               "', id, ?, ?, ?, ? + row_number() OVER (ORDER BY rowid) FROM " + t);
        if (!stmt) return stmt.error();
        stmt->bind(vv).bind(at).bind(*id).bind(dev.Lseq);
        if (auto st = stmt->run(); !st) return st;
        dev.Lseq += db.changes();
    }
    auto stmt = db.prepare("INSERT INTO sync_device (one, id, name, lseq) VALUES (1, ?, ?, ?)");
    if (!stmt) return stmt.error();
    stmt->bind(dev.ID).bind(dev.Name).bind(dev.Lseq);
    return stmt->run();
}

Result<DeviceRow> device(sqlite::Conn& db) {
    auto stmt = db.prepare("SELECT id, name, folder, lseq, exported, next_seq FROM sync_device");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row) return Error("sync: the device is not set up");
    return DeviceRow{std::string(stmt->text(0)), std::string(stmt->text(1)), std::string(stmt->text(2)),
                     stmt->integer(3), stmt->integer(4), stmt->integer(5)};
}

void releaseStatements() {
    cache.stmts.clear();
    cache.columns.clear();
    cache.owner = nullptr;
}

Status beginApply(sqlite::Conn& db) { return db.exec("INSERT INTO sync_apply (one) VALUES (1)"); }
Status endApply(sqlite::Conn& db) { return db.exec("DELETE FROM sync_apply"); }

Status stamp(sqlite::Conn& db, DeviceRow& dev) {
    auto stmt = db.prepare("SELECT tbl, id, MAX(at), MAX(seq) FROM sync_log GROUP BY tbl, id ORDER BY 4");
    if (!stmt) return stmt.error();
    struct Logged {
        std::string tbl, id, at;
    };
    std::vector<Logged> logged;
    int64_t last = 0;
    for (;;) {
        auto row = stmt->step();
        if (!row) return row.error();
        if (!*row) break;
        logged.push_back({std::string(stmt->text(0)), std::string(stmt->text(1)), std::string(stmt->text(2))});
        last = std::max(last, stmt->integer(3));
    }
    if (logged.empty()) return core::ok();
    for (const auto& l : logged) {
        if (!syncedTable(l.tbl)) continue;
        auto v = versionOf(db, l.tbl, l.id);
        if (!v) return v.error();
        Version next = v->value_or(Version{});
        next.vv[dev.ID] += 1;
        next.at = l.at;
        next.dev = dev.ID;
        next.lseq = ++dev.Lseq;
        if (auto st = putVersion(db, l.tbl, l.id, next); !st) return st;
        if (l.tbl == "entries") {
            // A commit this machine recorded that another device's entry already holds.
            auto row = readRow(db, l.tbl, l.id);
            if (!row) return row.error();
            if (*row) {
                auto keep = mergeDuplicates(db, l.id, **row);
                if (!keep) return keep.error();
                if (!*keep) {
                    if (auto st = deleteRow(db, "entries", l.id); !st) return st;
                }
            }
        }
    }
    auto del = db.prepare("DELETE FROM sync_log WHERE seq<=?");
    if (!del) return del.error();
    del->bind(last);
    if (auto st = del->run(); !st) return st;
    return saveCounters(db, dev);
}

Result<std::optional<nlohmann::json>> readRow(sqlite::Conn& db, const std::string& table, const std::string& id) {
    if (!syncedTable(table)) return Error("sync: unknown table " + core::quote(table));
    auto cols = columnsOf(db, table);
    if (!cols) return cols.error();
    std::string names;
    for (const auto& c : *cols) names += (names.empty() ? "" : ",") + quoted(c);
    auto stmt = cached(db, "SELECT " + names + " FROM " + table + " WHERE id=?");
    if (!stmt) return stmt.error();
    (*stmt)->bind(id);
    auto row = (*stmt)->step();
    if (!row) return row.error();
    if (!*row) return std::optional<nlohmann::json>();
    nlohmann::json out = nlohmann::json::object();
    for (std::size_t i = 0; i < cols->size(); ++i) {
        const int col = static_cast<int>(i);
        if ((*stmt)->isNull(col)) {
            out[(*cols)[i]] = nullptr;
        } else {
            out[(*cols)[i]] = std::string((*stmt)->text(col));
        }
    }
    return std::optional<nlohmann::json>(std::move(out));
}

Result<std::vector<SegmentRow>> localVersions(sqlite::Conn& db, int64_t after, int64_t limit, int64_t& last) {
    auto stmt = db.prepare("SELECT tbl, id, vv, at, dev, lseq FROM sync_rows WHERE lseq>? ORDER BY lseq LIMIT ?");
    if (!stmt) return stmt.error();
    stmt->bind(after).bind(limit);
    std::vector<SegmentRow> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return row.error();
        if (!*row) break;
        SegmentRow r{std::string(stmt->text(0)), std::string(stmt->text(1)), std::string(stmt->text(2)),
                     std::string(stmt->text(3)), std::string(stmt->text(4)), std::nullopt};
        last = stmt->integer(5);
        out.push_back(std::move(r));
    }
    for (auto& r : out) {
        auto row = readRow(db, r.Table, r.ID);
        if (!row) return row.error();
        r.Row = std::move(*row);
    }
    return out;
}

Status Applier::apply(const SegmentRow& r) {
    if (!syncedTable(r.Table)) return Error("unknown table " + core::quote(r.Table));
    auto in = parseVector(r.VV);
    if (!in || r.ID.empty() || !validDeviceID(r.Dev)) return Error("malformed version");
    if (r.Row) {
        for (auto it = r.Row->begin(); it != r.Row->end(); ++it) {
            if (!it->is_string() && !it->is_null()) return Error("malformed row");
        }
    }
    auto local = versionOf(db_, r.Table, r.ID);
    if (!local) return local.error();
    Order order = *local ? compare(*in, (*local)->vv) : Order::After;
    if (order == Order::Equal || order == Order::Before) return core::ok();

    auto write = [&](const std::optional<nlohmann::json>& row) -> Status {
        if (!row) return deleteRow(db_, r.Table, r.ID);
        if (r.Table == "entries") {
            auto keep = mergeDuplicates(db_, r.ID, *row);
            if (!keep) return keep.error();
            if (!*keep) return deleteRow(db_, r.Table, r.ID);
        }
        return upsertRow(db_, r.Table, r.ID, *row);
    };

    if (order == Order::After) {
        if (auto st = write(r.Row); !st) return st;
        return putVersion(db_, r.Table, r.ID, Version{*in, r.At, r.Dev, std::nullopt});
    }

    // Concurrent: both sides edited without seeing the other. Every device decides the same way.
    auto current = readRow(db_, r.Table, r.ID);
    if (!current) return current.error();
    const Version& mine = **local;
    Vector merged = mine.vv;
    for (const auto& [d, n] : *in) merged[d] = std::max(merged[d], n);
    bool incomingWins;
    if (r.Row.has_value() != current->has_value()) {
        incomingWins = r.Row.has_value();  // an edit beats a delete
    } else {
        incomingWins = std::tie(r.At, r.Dev) > std::tie(mine.at, mine.dev);
    }
    // The losing edit stays reachable as a copy with an id every device derives alike.
    const std::optional<nlohmann::json>& loser = incomingWins ? *current : r.Row;
    const std::optional<nlohmann::json>& winner = incomingWins ? r.Row : *current;
    if (loser && winner && r.Table != "entries" && !sameContent(*loser, *winner)) {
        const std::string& loserAt = incomingWins ? mine.at : r.At;
        const std::string& loserDev = incomingWins ? mine.dev : r.Dev;
        std::string copyID = digestID("conflict\n" + r.Table + "\n" + r.ID + "\n" + loserAt + "\n" + loserDev);
        auto exists = readRow(db_, r.Table, copyID);
        if (!exists) return exists.error();
        if (!*exists) {
            nlohmann::json copy = *loser;
            if (r.Table == "todos") {
                copy["details"] = field(copy, "details") + "\n\n(Conflict copy: this version of the todo, edited at " +
                                  loserAt + " UTC, lost to another edit made meanwhile on another device.)";
            }
            if (auto st = upsertRow(db_, r.Table, copyID, copy); !st) return st;
            Version cv{{{dev_.ID, 1}}, syncTime(core::now()), dev_.ID, ++dev_.Lseq};
            if (auto st = putVersion(db_, r.Table, copyID, cv); !st) return st;
            if (auto st = saveCounters(db_, dev_); !st) return st;
            ++copies_;
        }
    }
    if (incomingWins) {
        if (auto st = write(r.Row); !st) return st;
        return putVersion(db_, r.Table, r.ID, Version{merged, r.At, r.Dev, std::nullopt});
    }
    Version kept = mine;
    kept.vv = merged;
    return putVersion(db_, r.Table, r.ID, kept);
}

}  // namespace tavrick::journal::syncdb
