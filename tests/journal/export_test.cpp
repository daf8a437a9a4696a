#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/clock.h"
#include "core/timefmt.h"
#include "fixture.h"

namespace tavrick::journal {
namespace {

TEST_F(StoreTest, EmptyDatabaseExportsFiveLines) {
    std::string path = dir.file("export.json");
    ASSERT_TRUE(store->ExportJSON(path).ok());
    EXPECT_EQ(test::readFile(path), "{\n  \"entries\": [],\n  \"todos\": [],\n  \"recaps\": []\n}\n");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, ExportHoldsEverythingInItsLayout) {
    addEntry("E1", "2025-01-01T00:00:00.000000000Z", R"(["a"])");
    addEntry("E2", "2025-01-02T00:00:00.000000000Z");
    core::ScopedClock clock(*core::parseInstant("2025-01-03T00:00:00Z"));
    auto t = store->AddTodo("open <todo>", "", "", {});
    Recap r{"", "2025-01-02", "UTC", "en", "m", "md", {{"todo", t->ID, "open <todo>", "", "", {}, "open"}}, "", ""};
    auto saved = store->SaveRecap(r);
    ASSERT_TRUE(saved.ok());

    auto data = store->ExportData();
    ASSERT_TRUE(data.ok());
    ASSERT_EQ(data->Entries.size(), 2u);
    EXPECT_EQ(data->Entries[0].ID, "E2");
    std::string doc = exportDocument(*data);
    std::string want = R"({
  "entries": [
    {
      "tags": [],
      "id": "E2",
      "occurred_at": "2025-01-02T00:00:00.000000000Z",
      "timezone": "UTC",
      "project": "",
      "kind": "note",
      "summary": "summary"
    },
    {
      "tags": [
        "a"
      ],
      "id": "E1",
      "occurred_at": "2025-01-01T00:00:00.000000000Z",
      "timezone": "UTC",
      "project": "",
      "kind": "note",
      "summary": "summary"
    }
  ],
  "todos": [
    {
      "id": "TID",
      "title": "open <todo>",
      "details": "",
      "project": "",
      "tags": [],
      "created_at": "2025-01-03T00:00:00Z",
      "completed_at": null
    }
  ],
  "recaps": [
    {
      "id": "RID",
      "date": "2025-01-02",
      "timezone": "UTC",
      "language": "en",
      "model": "m",
      "markdown": "md",
      "sources": [
        {
          "kind": "todo",
          "id": "TID",
          "title": "open <todo>",
          "tags": [],
          "status": "open"
        }
      ],
      "created_at": "2025-01-03T00:00:00Z",
      "updated_at": "2025-01-03T00:00:00Z"
    }
  ]
}
)";
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
        return s;
    };
    EXPECT_EQ(doc, replace(replace(want, "TID", t->ID), "RID", saved->ID));
}

TEST_F(StoreTest, ExistingDestinationsAreRefusedAndUntouched) {
    std::string existing = dir.file("taken");
    test::writeFile(existing, "precious");
    auto backup = store->Backup(existing);
    ASSERT_FALSE(backup.ok());
    EXPECT_EQ(backup.error().message(), "backup destination must not exist");
    auto exported = store->ExportJSON(existing);
    ASSERT_FALSE(exported.ok());
    EXPECT_NE(exported.error().message().find("File exists"), std::string::npos);
    EXPECT_EQ(test::readFile(existing), "precious");

    // A dangling link is an existing name too: never written through.
    std::filesystem::create_symlink(dir.file("target"), dir.file("dangling"));
    EXPECT_FALSE(store->Backup(dir.file("dangling")).ok());
    EXPECT_FALSE(store->ExportJSON(dir.file("dangling")).ok());
    EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
}

TEST_F(StoreTest, BackupIsACompleteDatabase) {
    addEntry("E1", "2025-01-01T00:00:00.000000000Z", R"(["a"])");
    auto t = store->AddTodo("todo", "", "", {"b"});
    Recap r{"", "2025-01-01", "UTC", "en", "m", "md", {{"note", "E1", "s", "", "", {}, ""}}, "", ""};
    ASSERT_TRUE(store->SaveRecap(r).ok());
    std::string path = dir.file("backup.db");
    ASSERT_TRUE(store->Backup(path).ok());

    auto copy = Store::Open(path);
    ASSERT_TRUE(copy.ok());
    auto a = store->ExportData(), b = (*copy)->ExportData();
    EXPECT_EQ(exportDocument(*a), exportDocument(*b));
    test::RecorderConn raw(path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw.handle(), "SELECT count(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'",
                       -1, &st, nullptr);
    sqlite3_step(st);
    EXPECT_EQ(sqlite3_column_int(st, 0), 6);
    sqlite3_finalize(st);
}

TEST_F(StoreTest, BackupIsOwnerOnlyAndAFailedOneLeavesNoFile) {
    // The journal's copy is as private as its export, whatever the umask would give.
    const mode_t oldMask = ::umask(022);
    std::string path = dir.file("private.db");
    auto st = store->Backup(path);
    ASSERT_TRUE(st.ok()) << st.error().message();
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::umask(oldMask);

    // A folder that is not there: the file system's error, and nothing created.
    auto missing = store->Backup(dir.file("absent/backup.db"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "open " + dir.file("absent/backup.db") + ": No such file or directory");

    // SQLite failing midway (a file-size limit, as a full disk would) removes the claimed file.
    recorder->exec("BEGIN");
    for (int i = 0; i < 200; ++i) {
        addEntry("E" + std::to_string(i), "2025-01-01T00:00:00.000000000Z", "[]", "note", std::string(200, 'x'));
    }
    recorder->exec("COMMIT");
    std::string cut = dir.file("cut.db");
    auto* old = ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 8192;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto failed = store->Backup(cut);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old);
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(std::filesystem::exists(cut)) << failed.error().message();
}

TEST_F(StoreTest, ExportThatCannotBeWrittenLeavesNoFile) {
    recorder->exec("BEGIN");
    for (int i = 0; i < 200; ++i) {
        addEntry("E" + std::to_string(i), "2025-01-01T00:00:00.000000000Z", "[]", "note", std::string(200, 'x'));
    }
    recorder->exec("COMMIT");
    // A file-size limit makes the writes fail with EFBIG, the way a full disk does with ENOSPC.
    std::string path = dir.file("export.json");
    auto* old = ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto st = store->ExportJSON(path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message().find("write " + path), std::string::npos) << st.error().message();
    EXPECT_FALSE(std::filesystem::exists(path));

    if (std::filesystem::exists("/dev/full")) {
        // Nothing may be written through an existing name, so /dev/full itself is refused.
        EXPECT_FALSE(store->ExportJSON("/dev/full").ok());
    }
}

}  // namespace
}  // namespace tavrick::journal
