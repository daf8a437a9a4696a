/*
 * Checks how a journal store is opened, located, shared and closed, using real SQLite files in
 * temporary folders. Several tests hold a second connection to the same file, so that what the
 * store creates can be read from outside and what the recorder inserts can be read through the
 * store. Tests on StoreTest start with both sides open, while the Open tests make the call
 * themselves because the path or the file's earlier content is what they vary. The two threaded
 * tests cover different kinds of sharing: separate connections to one file, and several threads on
 * one store.
 */
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "fixture.h"

namespace tavrick::journal {
namespace {

// Returns "type:name" strings sorted by that text, so the expected list must be kept in the same
// order for a plain vector comparison to hold. Names starting with sqlite_ are left out because
// SQLite adds such objects by itself, for example the automatic index behind a UNIQUE column.
std::vector<std::string> schemaObjects(sqlite3* db) {
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return names;
}

// The schema's tables and indexes, then what Open keeps beside the entries (kept_tables.h): the counts,
// the slots, the search index (an FTS5 table with its shadow tables), the log of changes with its three
// triggers and the fill frontier.
const std::vector<std::string> kAllObjects = {
    "index:entries_event",         "index:entries_project_time",  "index:entries_time",
    "index:entry_changes_rid",     "index:recaps_date",           "index:todos_project",
    "index:todos_status_time",     "table:entries",               "table:entries_search",
    "table:entries_search_config", "table:entries_search_data",   "table:entries_search_idx",
    "table:entries_search_nul",    "table:entries_search_short",  "table:entries_search_short_config",
    "table:entries_search_short_data", "table:entries_search_short_idx", "table:entry_changes", "table:entry_fill",
    "table:entry_slots",           "table:entry_tag_counts",      "table:entry_totals",
    "table:recaps",                "table:todos",                 "trigger:entry_changes_delete",
    "trigger:entry_changes_insert", "trigger:entry_changes_update"};

TEST(Open, CreatesPrivateFoldersAndTheWholeSchema) {
    test::TempDir dir;
    // The ".." and the doubled slash must be resolved before the path is kept: a/b/../c//log.db
    // becomes a/c/log.db.
    auto store = Store::Open(dir.path() + "/a/b/../c//log.db");
    ASSERT_TRUE(store.ok()) << store.error().message();
    EXPECT_EQ((*store)->Path(), dir.path() + "/a/c/log.db");
    for (const char* folder : {"/a", "/a/c"}) {
        struct stat st{};
        ASSERT_EQ(::stat((dir.path() + folder).c_str(), &st), 0);
        // The mask drops the file type bits, leaving the permissions: the owner alone may enter
        // either folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    test::RecorderConn raw((*store)->Path());
    EXPECT_EQ(schemaObjects(raw.handle()), kAllObjects);
    // Pins the schema text by its length, so even a change of whitespace in kSchema has to be
    // matched here.
    EXPECT_EQ(std::strlen(kSchema), 1405u);  // with recaps.first_date

    // WAL mode is recorded in the database file itself, which is why a connection other than the
    // store's can ask for it.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw.handle(), "PRAGMA journal_mode", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
}

TEST(Open, RelativePathBecomesAbsolute) {
    test::TempDir dir;
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto store = Store::Open("data/./log.db");
    // The working folder belongs to the whole process, so it is put back before an assertion can
    // leave the test. It also means the path compared below must have been made absolute during
    // Open.
    std::filesystem::current_path(old);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ((*store)->Path(), dir.path() + "/data/log.db");
}

TEST(Open, ExistingDatabaseKeepsRowsAndGainsMissingTables) {
    test::TempDir dir;
    std::string path = dir.file("old.db");
    {
        test::RecorderConn raw(path);
        // An older file: entries only, as the recorder created it.
        std::string schema(kSchema);
        raw.exec(schema.substr(0, schema.find("CREATE TABLE IF NOT EXISTS todos")));
        test::EntryRow r;
        r.id = "E1";
        r.occurredAt = "2025-01-01T00:00:00.000000000Z";
        ASSERT_EQ(raw.insert(r), SQLITE_OK);
    }
    auto store = Store::Open(path);
    ASSERT_TRUE(store.ok()) << store.error().message();
    auto entries = (*store)->List({});
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].EventKey, "");
    test::RecorderConn raw(path);
    EXPECT_EQ(schemaObjects(raw.handle()), kAllObjects);
}

TEST(Open, FailsOnAFileThatIsNotADatabase) {
    test::TempDir dir;
    test::writeFile(dir.file("junk.db"), std::string(4096, 'x'));
    auto store = Store::Open(dir.file("junk.db"));
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().message(), "file is not a database");

    // A regular file stands where a folder is needed, so the log's parent cannot be used and the
    // system's own error text must reach the caller.
    std::string blocked = dir.file("file");
    test::writeFile(blocked, "x");
    auto under = Store::Open(blocked + "/log.db");
    ASSERT_FALSE(under.ok());
    EXPECT_NE(under.error().message().find("Not a directory"), std::string::npos) << under.error().message();
}

// An empty TAVRICK_DB counts as unset, while a relative one is returned as it stands. A relative
// XDG_CONFIG_HOME is passed over in favour of HOME, and with an empty HOME and nothing else set
// there is no path to give.
TEST(DefaultPath, EnvironmentThenUserConfigFolder) {
    struct Case {
        const char* db;
        const char* xdg;
        const char* home;
        const char* want;  // nullptr: an error
    } cases[] = {
        {"/tmp/x.db", "/cfg", "/home/u", "/tmp/x.db"},
        {"rel.db", nullptr, "/home/u", "rel.db"},
        {"", "/cfg", "/home/u", "/cfg/quorvane/log.db"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/quorvane/log.db"},
        {nullptr, "relative", "/home/u", "/home/u/.config/quorvane/log.db"},
        {nullptr, nullptr, "", nullptr},
    };
    for (const auto& c : cases) {
        test::ScopedEnv db("TAVRICK_DB", c.db), xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
        auto p = DefaultPath();
        if (!c.want) {
            EXPECT_FALSE(p.ok());
            continue;
        }
        ASSERT_TRUE(p.ok()) << p.error().message();
        EXPECT_EQ(*p, c.want);
    }
}

TEST_F(StoreTest, EventKeyIsUniquePerProject) {
    test::EntryRow a;
    a.id = "A";
    a.occurredAt = "2025-01-01T00:00:00.000000000Z";
    a.project = "/p";
    a.eventKey = "deploy-1";
    ASSERT_EQ(recorder->insert(a), SQLITE_OK);
    test::EntryRow b = a;
    b.id = "B";
    // The low byte of an extended SQLite code is its primary code: 2067 & 0xff is 19,
    // SQLITE_CONSTRAINT.
    EXPECT_EQ(recorder->insert(b), SQLITE_CONSTRAINT_UNIQUE & 0xff);
    b.project = "/q";
    EXPECT_EQ(recorder->insert(b), SQLITE_OK);
    // SQLite treats NULLs in a unique index as distinct, so entries without a key can share a
    // project.
    test::EntryRow c = a, d = a;
    c.id = "C", d.id = "D";
    c.eventKey = d.eventKey = nullptr;
    EXPECT_EQ(recorder->insert(c), SQLITE_OK);
    EXPECT_EQ(recorder->insert(d), SQLITE_OK);
}

TEST_F(StoreTest, RecorderWritesWhileTheStoreReads) {
    constexpr int kRows = 400;
    std::thread writer([path = store->Path()] {
        test::RecorderConn conn(path);
        for (int i = 0; i < kRows; ++i) {
            test::EntryRow r;
            char id[16], at[40];
            std::snprintf(id, sizeof id, "W%05d", i);
            // The last row, i = 399, gets 00:06:39, so the times rise with i and none repeats.
            std::snprintf(at, sizeof at, "2025-01-01T00:%02d:%02d.000000000Z", i / 60, i % 60);
            r.id = id;
            r.occurredAt = at;
            ASSERT_EQ(conn.insert(r), SQLITE_OK);
        }
    });
    // The limit is above the 400 rows written, so it can't hide growth or cut the final count.
    EntryFilter upTo1000;
    upTo1000.Limit = 1000;
    std::size_t seen = 0;
    for (int i = 0; i < 200; ++i) {
        auto list = store->List(upTo1000);
        ASSERT_TRUE(list.ok()) << list.error().message();
        EXPECT_GE(list->size(), seen);  // never goes backwards
        seen = list->size();
        auto counts = store->TagCounts(false, "");
        ASSERT_TRUE(counts.ok()) << counts.error().message();
    }
    writer.join();
    auto list = store->List(upTo1000);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), static_cast<std::size_t>(kRows));
}

TEST_F(StoreTest, CallsFromManyThreadsShareTheOneConnection) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                auto todo = store->AddTodo("task " + std::to_string(t) + "-" + std::to_string(i), "", "", {"x"});
                ASSERT_TRUE(todo.ok()) << todo.error().message();
                ASSERT_TRUE(store->ExportData().ok());
            }
        });
    }
    for (auto& th : threads) th.join();
    auto counts = store->TodoCounts({});
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts->Open, 200);
}

TEST_F(StoreTest, CloseEndsUse) {
    ASSERT_TRUE(store->Close().ok());
    auto list = store->List({});
    EXPECT_FALSE(list.ok());
    // Closing twice is allowed, and a call in between gets an error as its result.
    EXPECT_TRUE(store->Close().ok());
}

}  // namespace
}  // namespace tavrick::journal
