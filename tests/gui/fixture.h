// A real store in a temporary folder, and a second connection that plays the recorder.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/timefmt.h"
#include "journal/store.h"
#include "support/temp_dir.h"

namespace tavrick::test {

struct recorded {
    std::string id;
    std::string occurredAt;  // YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ
    std::string timezone = "UTC";
    std::string kind = "milestone";
    std::string summary;
    std::string details;
    std::string sourceRef;
    std::string tags = "[]";
    std::string project;
};

class Recorder {
public:
    explicit Recorder(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "open " << path;
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Recorder() { sqlite3_close(db_); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void add(const recorded& e) { add(std::vector<recorded>{e}); }
    void add(const std::vector<recorded>& es) {
        exec("BEGIN");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_,
                           "INSERT INTO entries (id, occurred_at, timezone, project, tags, kind, summary, details, "
                           "source_ref) VALUES (?,?,?,?,?,?,?,?,?)",
                           -1, &st, nullptr);
        for (const auto& e : es) {
            const std::string* v[] = {&e.id, &e.occurredAt, &e.timezone, &e.project, &e.tags,
                                      &e.kind, &e.summary, &e.details, &e.sourceRef};
            for (int i = 0; i < 9; ++i) sqlite3_bind_text(st, i + 1, v[i]->c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db_);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        exec("COMMIT");
    }
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (err ? err : "");
            sqlite3_free(err);
        }
    }

private:
    sqlite3* db_ = nullptr;
};

// "2025-03-14T09:30:00.000000000Z" from the parts.
inline std::string at(int y, int mo, int d, int h, int mi, int s = 0) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.000000000Z", y, mo, d, h, mi, s);
    return buf;
}

// n entries one minute apart, newest "e0000" first in listing order.
inline std::vector<recorded> series(int n, const std::string& kind = "milestone") {
    std::vector<recorded> out;
    for (int i = 0; i < n; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "e%04d", i);
        static const auto base = *core::parseInstant("2025-03-14T18:00:00Z");
        recorded r;
        r.id = id;
        r.occurredAt = core::formatEntryInstant(base - std::chrono::minutes(7 * i));
        r.kind = kind;
        r.summary = "Entry " + std::to_string(i);
        out.push_back(r);
    }
    return out;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = journal::Store::Open(dir.file("log.db"));
        ASSERT_TRUE(s.ok()) << s.error().message();
        store = std::move(*s);
        recorder = std::make_unique<Recorder>(dir.file("log.db"));
    }
    TempDir dir;
    std::unique_ptr<journal::Store> store;
    std::unique_ptr<Recorder> recorder;
};

}  // namespace tavrick::test
