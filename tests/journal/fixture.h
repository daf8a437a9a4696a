// A store on a fresh database file in a temporary folder, with a recorder connection beside it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "journal/store.h"
#include "support/recorder_conn.h"
#include "support/temp_dir.h"

namespace tavrick::journal {

// Rows from addEntry go in through recorder's own connection, not through store, so a test sees
// how store reads what another writer committed.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = Store::Open(dir.file("log.db"));
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // store.
        ASSERT_TRUE(s.ok()) << s.error().message();
        store = std::move(*s);
        recorder = std::make_unique<test::RecorderConn>(store->Path());
    }

    void addEntry(const std::string& id, const std::string& at, const std::string& tags = "[]",
                  const std::string& kind = "note", const std::string& summary = "summary") {
        test::EntryRow r;
        r.id = id;
        r.occurredAt = at;
        r.tagsJSON = tags;
        r.kind = kind;
        r.summary = summary;
        // On failure this returns from addEntry only; the calling test carries on.
        ASSERT_EQ(recorder->insert(r), SQLITE_OK);
    }

    static std::vector<std::string> ids(const std::vector<Entry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.ID);
        return out;
    }

    // Members are destroyed in reverse order, so recorder and store go before tz and dir.
    test::TempDir dir;
    test::ScopedEnv tz{"TAVRICK_TIMEZONE", "UTC"};
    std::unique_ptr<Store> store;
    std::unique_ptr<test::RecorderConn> recorder;
};

}  // namespace tavrick::journal
