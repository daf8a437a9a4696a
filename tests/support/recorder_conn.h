// A second SQLite connection that writes entries the way the command-line recorder does,
// so tests see the store reading rows it did not write itself.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tavrick::test {

struct EntryRow {
    std::string id;
    std::string occurredAt;  // YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ
    std::string kind = "note";
    std::string summary = "summary";
    std::string tagsJSON = "[]";
    std::string timezone = "UTC";
    std::string project;
    std::string details;
    std::string sourceRef;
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

    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace tavrick::test
