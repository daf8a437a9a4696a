// A second SQLite connection that writes entries the way the command-line recorder does,
// so tests see the store reading rows it did not write itself.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/timefmt.h"

namespace tavrick::test {

// Fields in the order tests write them inline: {id, at, zone, kind, summary, details, source, tags}.
struct EntryRow {
    std::string id;
    std::string occurredAt;  // YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ
    std::string timezone = "UTC";
    std::string kind = "note";
    std::string summary = "summary";
    std::string details;
    std::string sourceRef;
    std::string tagsJSON = "[]";
    std::string project;
    const char* eventKey = nullptr;  // NULL when absent
};

class RecorderConn {
public:
    explicit RecorderConn(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open " + path);
        exec("PRAGMA busy_timeout=5000");
    }
    ~RecorderConn() { sqlite3_close(db_); }
    RecorderConn(const RecorderConn&) = delete;
    RecorderConn& operator=(const RecorderConn&) = delete;

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "exec failed";
            sqlite3_free(err);
            throw std::runtime_error(msg);
        }
    }

    // Returns SQLite's result code so tests can check constraint failures.
    int insert(const EntryRow& e) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_,
                           "INSERT INTO entries (id,occurred_at,timezone,project,tags,kind,summary,details,"
                           "source_ref,event_key) VALUES (?,?,?,?,?,?,?,?,?,?)",
                           -1, &st, nullptr);
        const std::string* texts[] = {&e.id,     &e.occurredAt, &e.timezone, &e.project, &e.tagsJSON,
                                      &e.kind,   &e.summary,    &e.details,  &e.sourceRef};
        for (int i = 0; i < 9; ++i) sqlite3_bind_text(st, i + 1, texts[i]->c_str(), -1, SQLITE_TRANSIENT);
        if (e.eventKey) sqlite3_bind_text(st, 10, e.eventKey, -1, SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Several rows in one transaction, as a busy recorder's batch would land; any failure throws.
    void add(const std::vector<EntryRow>& rows) {
        exec("BEGIN");
        for (const auto& r : rows) {
            if (int rc = insert(r); rc != SQLITE_OK) {
                std::string msg = sqlite3_errmsg(db_);
                exec("ROLLBACK");
                throw std::runtime_error("insert " + r.id + ": " + msg);
            }
        }
        exec("COMMIT");
    }

    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// "2025-03-14T09:30:00.000000000Z" from the parts.
inline std::string at(int y, int mo, int d, int h, int mi, int s = 0) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.000000000Z", y, mo, d, h, mi, s);
    return buf;
}

// n entries seven minutes apart from 2025-03-14 18:00 UTC back, newest "e0000" first in listing order.
inline std::vector<EntryRow> series(int n, const std::string& kind = "milestone") {
    static const auto base = *core::parseInstant("2025-03-14T18:00:00Z");
    std::vector<EntryRow> out;
    for (int i = 0; i < n; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "e%04d", i);
        EntryRow r;
        r.id = id;
        r.occurredAt = core::formatEntryInstant(base - std::chrono::minutes(7 * i));
        r.kind = kind;
        r.summary = "Entry " + std::to_string(i);
        out.push_back(r);
    }
    return out;
}

}  // namespace tavrick::test
