#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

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
      "id": "{todo-id}",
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
      "id": "{recap-id}",
      "date": "2025-01-02",
      "first_date": null,
      "timezone": "UTC",
      "language": "en",
      "model": "m",
      "markdown": "md",
      "sources": [
        {
          "kind": "todo",
          "id": "{todo-id}",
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
    // Placeholders no random ID can contain (IDs are A-Z and 2-7), or "RID" inside a todo ID would be replaced.
    EXPECT_EQ(doc, replace(replace(want, "{todo-id}", t->ID), "{recap-id}", saved->ID));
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
    EXPECT_EQ(sqlite3_column_int(st, 0), 7);  // the schema's six and the log of changes' one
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

// Names in the folder other than the database's own files.
std::set<std::string> strayFiles(const test::TempDir& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        std::string name = e.path().filename();
        if (!name.starts_with("log.db")) out.insert(name);
    }
    return out;
}

TEST_F(StoreTest, BackupKeepsItsClaimWhenTheFolderIsMeddledWith) {
    // In a folder another account can write to, the names a backup uses can change while SQLite writes.
    // The copy waits for the store, held meanwhile by an export paused in its first progress report; the
    // file the backup claimed in the folder is meddled with, then the export goes on.
    auto backupWhile = [&](const std::string& path, const std::function<void(const std::string&)>& meddle) {
        test::TempDir elsewhere;
        std::mutex m;
        std::condition_variable cv;
        bool holding = false, release = false;
        std::thread holder([&] {
            (void)store->ExportJSON(elsewhere.file("export.json"), [&](int64_t, int64_t) {
                std::unique_lock lock(m);
                if (holding) return;
                holding = true;
                cv.notify_all();
                cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
            });
        });
        {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return holding; });
        }
        const auto before = strayFiles(dir);
        core::Status result = core::ok();
        std::thread copy([&] { result = store->Backup(path); });
        std::string claimed;
        for (int i = 0; i < 30000 && claimed.empty(); ++i) {  // the claim comes at once; a hang ends in 30 s
            for (const auto& name : strayFiles(dir)) {
                if (!before.count(name)) claimed = dir.file(name);
            }
            if (claimed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!claimed.empty()) meddle(claimed);
        {
            std::lock_guard lock(m);
            release = true;
            cv.notify_all();
        }
        holder.join();
        copy.join();
        EXPECT_FALSE(claimed.empty());
        return result;
    };
    addEntry("E1", "2025-01-01T00:00:00.000000000Z");
    // Another account's file under the claimed name, empty (SQLite fills it) or not (SQLite refuses).
    auto theirs = [](const std::string& content) {
        return [content](const std::string& claimed) {
            ASSERT_EQ(::unlink(claimed.c_str()), 0);
            test::writeFile(claimed, content);
            ::chmod(claimed.c_str(), 0644);
            if (::geteuid() == 0) (void)!::chown(claimed.c_str(), 65534, 65534);
        };
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> meddle;
        std::string theirContent;  // what the swapped-in file must still hold
    } cases[] = {
        {"swapped for an empty file", theirs(""), ""},
        {"swapped for a file with content", theirs("their notes"), "their notes"},
    };
    for (const auto& c : cases) {
        std::string path = dir.file(std::string("backup ") + c.name + ".db");
        std::string swapped;
        auto failed = backupWhile(path, [&](const std::string& claimed) {
            swapped = claimed;
            c.meddle(claimed);
        });
        EXPECT_FALSE(failed.ok()) << c.name;  // never reported as a private copy
        // Their file is never removed; SQLite may have filled the empty one.
        EXPECT_TRUE(std::filesystem::exists(swapped)) << c.name;
        if (!c.theirContent.empty()) {
            EXPECT_EQ(test::readFile(swapped), c.theirContent) << c.name;
        }
        EXPECT_FALSE(std::filesystem::exists(path) && swapped != path) << c.name;
        ::unlink(swapped.c_str());
        EXPECT_EQ(strayFiles(dir), std::set<std::string>{}) << c.name;
    }

    // The destination's name taken while the copy was written: it is never replaced, and our copy goes.
    std::string taken = dir.file("taken.db");
    auto refused = backupWhile(taken, [&](const std::string&) {
        int fd = ::open(taken.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << "the destination's name must still be free while the copy is written";
        ASSERT_EQ(::write(fd, "precious", 8), 8);
        ::close(fd);
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "backup destination must not exist");
    EXPECT_EQ(test::readFile(taken), "precious");
    EXPECT_EQ(strayFiles(dir), std::set<std::string>{"taken.db"});

    // Left alone, the same wait ends in a complete private copy, and nothing else in the folder.
    std::string fine = dir.file("fine.db");
    auto ok = backupWhile(fine, [](const std::string&) {});
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    struct stat info{};
    ASSERT_EQ(::stat(fine.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(strayFiles(dir), (std::set<std::string>{"fine.db", "taken.db"}));
    auto copy = Store::Open(fine);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(exportDocument(*(*copy)->ExportData()), exportDocument(*store->ExportData()));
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
    EXPECT_EQ(strayFiles(dir), std::set<std::string>{});  // nor the hidden copy it was written under

    if (std::filesystem::exists("/dev/full")) {
        // Nothing may be written through an existing name, so /dev/full itself is refused.
        EXPECT_FALSE(store->ExportJSON("/dev/full").ok());
    }
}

}  // namespace
}  // namespace tavrick::journal

namespace tavrick::journal {
namespace {

// Binds each value as text (std::nullopt as NULL) and runs sql on the recorder's connection.
void rawInsert(test::RecorderConn& rec, const char* sql, const std::vector<std::optional<std::string>>& values) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(rec.handle(), sql, -1, &st, nullptr), SQLITE_OK);
    for (size_t i = 0; i < values.size(); ++i) {
        const int col = static_cast<int>(i + 1);
        if (values[i]) {
            sqlite3_bind_text(st, col, values[i]->data(), static_cast<int>(values[i]->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, col);
        }
    }
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(rec.handle());
    sqlite3_finalize(st);
}

// The awkward values a recorder may have left: nulls, empty lists, every control character, quotes
// and backslashes, invalid UTF-8 (replaced in the document), separators, and texts long enough that
// the document is written in several pieces.
void addOddRows(test::RecorderConn& rec) {
    std::string controls;
    for (char c = 1; c < 0x20; ++c) controls += c;
    const std::vector<std::string> texts = {
        "",
        controls + "\x7f",
        "quote \" backslash \\ slash / tab\t line\nfeed",
        std::string("nul\0inside", 10),
        "bad \xff\xfe bytes \xc3 cut \xe2\x82 and \xed\xa0\x80 surrogate",
        "line \u2028 and paragraph \u2029 separators, \u00e9\u4e2d\U0001F600",
        std::string(700000, 'x') + "\n" + std::string(500000, 'y'),
    };
    const std::vector<std::string> tagSets = {"[]", R"(["a","b"])", R"(["\u0001","é","a\"b"])", "[ ]"};
    rec.exec("BEGIN");
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        const std::string n = std::to_string(i);
        rawInsert(rec,
                  "INSERT INTO entries (id,occurred_at,timezone,project,tags,kind,summary,details,source_ref,"
                  "event_key) VALUES (?,?,?,?,?,?,?,?,?,?)",
                  {"E" + n, "2025-01-0" + std::to_string(1 + i % 3) + "T00:00:00.000000000Z", "UTC", t,
                   tagSets[i % tagSets.size()], "note", t, t, t, i % 2 ? std::optional<std::string>(t + n) : std::nullopt});
        rawInsert(rec,
                  "INSERT INTO todos (id,title,details,project,tags,created_at,completed_at) VALUES (?,?,?,?,?,?,?)",
                  {"T" + n, t, t, t, tagSets[(i + 1) % tagSets.size()], "2025-01-01T00:00:0" + n + "Z",
                   i % 2 ? std::optional<std::string>("2025-02-01T00:00:00Z") : std::nullopt});
        nlohmann::ordered_json sources = nlohmann::ordered_json::array();
        if (i % 2) sources.push_back({{"kind", "note"}, {"id", "E" + n}, {"title", "s"}, {"tags", nlohmann::json::array()}});
        rawInsert(rec,
                  "INSERT INTO recaps (id,date,timezone,language,model,markdown,sources,created_at,updated_at) "
                  "VALUES (?,?,?,?,?,?,?,?,?)",
                  {"R" + n, "2025-01-01", "UTC", "en", t, t, sources.dump(), "2025-01-01T00:00:00Z",
                   "2025-01-01T00:00:0" + n + "Z"});
    }
    rec.exec("COMMIT");
}

TEST_F(StoreTest, StreamedExportIsTheInMemoryDocumentByteForByte) {
    addOddRows(*recorder);
    auto data = store->ExportData();
    ASSERT_TRUE(data.ok()) << data.error().message();
    ASSERT_EQ(data->Entries.size(), 7u);
    const std::string want = exportDocument(*data);
    ASSERT_GT(want.size(), 3u << 20);  // several pieces of a mebibyte each

    std::vector<std::pair<int64_t, int64_t>> told;
    const std::string path = dir.file("streamed.json");
    auto st = store->ExportJSON(path, [&](int64_t done, int64_t total) { told.emplace_back(done, total); });
    ASSERT_TRUE(st.ok()) << st.error().message();
    const std::string got = test::readFile(path);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the documents first differ at byte "
                             << std::distance(got.begin(), std::mismatch(got.begin(), got.end(), want.begin(),
                                                                         want.end()).first);

    // Rows written of all rows: from none to all 21, never backwards, the total counted once.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::make_pair(int64_t{0}, int64_t{21}));
    EXPECT_EQ(told.back(), std::make_pair(int64_t{21}, int64_t{21}));
    for (size_t i = 1; i < told.size(); ++i) {
        EXPECT_LE(told[i - 1].first, told[i].first);
        EXPECT_EQ(told[i].second, 21);
    }

    // Each table alone empty, and the whole database empty, lay out as the in-memory document does.
    for (const char* table : {"recaps", "todos", "entries"}) {
        recorder->exec(std::string("DELETE FROM ") + table);
        const std::string again = dir.file(std::string("without-") + table + ".json");
        ASSERT_TRUE(store->ExportJSON(again).ok());
        EXPECT_EQ(test::readFile(again), exportDocument(*store->ExportData())) << table;
    }
}

TEST_F(StoreTest, ReadOnlyConnectionReadsBesideTheWriterAndWritesNothing) {
    addEntry("E1", "2025-01-01T00:00:00.000000000Z", R"(["a"])");
    auto reader = Store::OpenReadOnly(store->Path());
    ASSERT_TRUE(reader.ok()) << reader.error().message();
    EXPECT_EQ((*reader)->Path(), store->Path());
    EXPECT_EQ(ids(*(*reader)->List({})), std::vector<std::string>{"E1"});
    // A later commit by another connection is seen by the next read, counts included.
    addEntry("E2", "2025-01-02T00:00:00.000000000Z", R"(["a"])");
    EXPECT_EQ(ids(*(*reader)->List({})), (std::vector<std::string>{"E2", "E1"}));
    auto counts = (*reader)->TagCounts(false, "");
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts->Total, 2);
    ASSERT_EQ(counts->Tags.size(), 1u);
    EXPECT_EQ(counts->Tags[0].Count, 2);
    auto write = (*reader)->AddTodo("t", "", "", {});
    ASSERT_FALSE(write.ok());
    EXPECT_NE(write.error().message().find("readonly"), std::string::npos) << write.error().message();

    EXPECT_FALSE(Store::OpenReadOnly(dir.file("absent.db")).ok());
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent.db")));
}

TEST_F(StoreTest, InterruptStopsTheRunningScan) {
    addEntry("E1", "2025-01-01T00:00:00.000000000Z");
    auto reader = Store::OpenReadOnly(store->Path());
    ASSERT_TRUE(reader.ok());
    // A progress handler stands in for a long scan: the interrupt lands while a statement runs.
    bool interrupted = false;
    Store* r = reader->get();
    auto handler = [](void* p) -> int {
        auto* self = static_cast<std::pair<Store*, bool*>*>(p);
        if (!*self->second) {
            *self->second = true;
            self->first->Interrupt();
        }
        return 0;
    };
    std::pair<Store*, bool*> ctx{r, &interrupted};
    (void)r->withConnection([&](sqlite::Conn& c) {
        sqlite3_progress_handler(c.handle(), 1, handler, &ctx);
        return core::ok();
    });
    // A query no search index serves (not UTF-8): the scan is the call's first statement.
    EntryFilter f;
    f.Query = "no\xFF";
    auto stopped = r->List(f);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message(), "interrupted");
    // Only the running statement stops: the next call runs.
    EXPECT_TRUE(r->List(f).ok());
}

}  // namespace
}  // namespace tavrick::journal
