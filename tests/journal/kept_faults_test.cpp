// The kept tables where writing fails or the file was changed behind them: a file the user may only
// read, a full disk, another program holding the write lock, objects dropped or left by an earlier
// build, rows renumbered by a dump, rowids at the ends of their range. Reads answer as the scans do in
// every case, and what can be made right is made right on open.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "kept_fixture.h"
#include "support/read_only_files.h"

namespace tavrick::journal {
namespace {

using namespace kept;
using Clock = std::chrono::steady_clock;

// Far above a read's milliseconds here, far below the 5 s a read used to wait for the write lock.
constexpr auto kNoWait = std::chrono::milliseconds(2500);

// An older file: the schema and rows, in WAL mode, without the kept tables.
void makeOlder(const std::string& path) {
    test::RecorderConn raw(path);
    raw.exec(kSchema);
    raw.exec("PRAGMA journal_mode=WAL");
    addRows(raw, "old", 300);
}

// A file whose tables are filled and whose log holds changes no reader has folded yet.
void makePending(const std::string& path) {
    {
        auto s = Store::Open(path);
        ASSERT_TRUE(s.ok()) << s.error().message();
        test::RecorderConn raw(path);
        addRows(raw, "old", 300);
        foldAll(**s);
    }
    test::RecorderConn raw(path);
    addRows(raw, "new", 40, 7);
    raw.exec("UPDATE entries SET summary='a needle moved', tags='[\"a\"]' WHERE rowid % 7 = 0");
    raw.exec("DELETE FROM entries WHERE rowid % 11 = 0");
    ASSERT_GT(number(raw.handle(), "SELECT COUNT(*) FROM entry_changes"), 0);
}

// Every read that depends on the kept tables answers as the scans do, without waiting for the write
// lock, whatever stops this store from writing. Writes fail for real under root too: the file opened
// for reading as the kernel would (ReadOnlyFiles), the disk full for this connection
// (max_page_count), the lock held by another connection.
TEST(KeptCannotWrite, ReadsAnswerAsTheScansDo) {
    enum class Shape { older, pending };
    enum class Block { readOnly, full, locked };
    test::ReadOnlyFiles readOnly;
    for (Shape shape : {Shape::older, Shape::pending}) {
        for (Block block : {Block::readOnly, Block::full, Block::locked}) {
            for (bool openReadOnly : {false, true}) {
                // A full disk is this connection's own: only a store that folds on its one connection.
                if (block == Block::full && (openReadOnly || shape == Shape::older)) continue;
                // Open adds the tables to an older file, which waits for the lock as any write does
                // (OpenBesideAWriterThatHoldsTheLockReadsAsBefore).
                if (block == Block::locked && shape == Shape::older && !openReadOnly) continue;
                SCOPED_TRACE(std::string(shape == Shape::older ? "older" : "pending") + " " +
                             (block == Block::readOnly ? "read-only" : block == Block::full ? "full" : "locked") +
                             (openReadOnly ? " OpenReadOnly" : " Open"));
                test::TempDir dir;
                const std::string path = dir.file("log.db");
                if (shape == Shape::older) {
                    makeOlder(path);
                } else {
                    makePending(path);
                }
                if (HasFatalFailure()) return;
                test::RecorderConn raw(path);
                const int64_t logged = shape == Shape::pending ? number(raw.handle(), "SELECT COUNT(*) FROM entry_changes") : -1;
                if (block == Block::readOnly) readOnly.add(path);
                std::optional<test::RecorderConn> holder;
                if (block == Block::locked) {
                    holder.emplace(path);
                    holder->exec("BEGIN IMMEDIATE");
                }
                auto opened = openReadOnly ? Store::OpenReadOnly(path) : Store::Open(path);
                ASSERT_TRUE(opened.ok()) << opened.error().message();
                Store& s = **opened;
                if (block == Block::full) {
                    ASSERT_TRUE(s.withConnection([](sqlite::Conn& c) {
                                     return c.exec("PRAGMA max_page_count = " +
                                                   std::to_string(number(c.handle(), "PRAGMA page_count")));
                                 }).ok());
                }
                const auto started = Clock::now();
                EXPECT_EQ(storeCounts(s), scannedCounts(raw.handle()));
                EXPECT_EQ(storeDays(s), scannedDays(raw.handle()));
                EXPECT_EQ(storeSearch(s, "needle"), scannedSearch(raw.handle(), "needle"));
                EXPECT_EQ(storeSearch(s, "ne"), scannedSearch(raw.handle(), "ne"));
                auto tags = s.Tags();
                EXPECT_TRUE(tags.ok()) << tags.error().message();
                EXPECT_LT(Clock::now() - started, kNoWait);
                if (shape == Shape::pending) {
                    EXPECT_EQ(number(raw.handle(), "SELECT COUNT(*) FROM entry_changes"), logged) << "nothing folded";
                } else {
                    EXPECT_EQ(number(raw.handle(), "SELECT COUNT(*) FROM sqlite_master WHERE name='entry_fill'"), 0);
                }
                holder.reset();
                readOnly.remove(path);
                // Once the store may write again, its reads fold the log (the day counts: the tag counts
                // keep their answer while the database is unchanged).
                if (shape == Shape::pending && block != Block::readOnly) {
                    if (block == Block::full) {
                        ASSERT_TRUE(s.withConnection([](sqlite::Conn& c) {
                                         return c.exec("PRAGMA max_page_count = 1073741823");
                                     }).ok());
                    }
                    EXPECT_EQ(storeDays(s), scannedDays(raw.handle()));
                    EXPECT_LT(number(raw.handle(), "SELECT COUNT(*) FROM entry_changes"), logged);
                }
            }
        }
    }
}

// A file made before todos, recaps and recaps.first_date, in the rollback journal, that the user may
// only read: both ways of opening it read every kind of record, write nothing to it, and refuse writes.
TEST(KeptCannotWrite, AnOlderFileThatMayOnlyBeReadOpensAndReads) {
    test::ReadOnlyFiles readOnly;
    for (bool openReadOnly : {false, true}) {
        SCOPED_TRACE(openReadOnly ? "OpenReadOnly" : "Open");
        test::TempDir dir;
        const std::string path = dir.file("old.db");
        {
            test::RecorderConn raw(path);
            std::string schema(kSchema);
            raw.exec(schema.substr(0, schema.find("CREATE TABLE IF NOT EXISTS todos")));
            raw.exec("CREATE TABLE recaps (id TEXT PRIMARY KEY, date TEXT NOT NULL, timezone TEXT NOT NULL,"
                     " language TEXT NOT NULL, model TEXT NOT NULL, markdown TEXT NOT NULL, sources TEXT NOT NULL,"
                     " created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
            raw.exec("INSERT INTO recaps VALUES ('R1','2025-01-02','UTC','en','m','# day','[]',"
                     "'2025-01-02T10:00:00Z','2025-01-02T10:00:00Z')");
            addRows(raw, "old", 50);
        }
        test::RecorderConn raw(path);
        const auto schemaBefore = rows(raw.handle(), "SELECT sql FROM sqlite_master ORDER BY name");
        readOnly.add(path);
        auto opened = openReadOnly ? Store::OpenReadOnly(path) : Store::Open(path);
        ASSERT_TRUE(opened.ok()) << opened.error().message();
        Store& s = **opened;
        auto listed = s.List({.Limit = 1000});
        ASSERT_TRUE(listed.ok()) << listed.error().message();
        EXPECT_EQ(listed->size(), 50u);
        EXPECT_EQ(storeCounts(s), scannedCounts(raw.handle()));
        EXPECT_EQ(storeSearch(s, "needle"), scannedSearch(raw.handle(), "needle"));
        auto todos = s.ListTodos({});
        ASSERT_TRUE(todos.ok()) << todos.error().message();
        EXPECT_TRUE(todos->empty());
        auto recaps = s.Recaps();
        ASSERT_TRUE(recaps.ok()) << recaps.error().message();
        ASSERT_EQ(recaps->size(), 1u);
        EXPECT_EQ((*recaps)[0].FirstDate, "");
        auto exported = s.ExportData();
        ASSERT_TRUE(exported.ok()) << exported.error().message();
        EXPECT_EQ(exported->Entries.size(), 50u);
        EXPECT_FALSE(s.AddTodo("t", "", "", {}).ok());
        EXPECT_TRUE(s.Backup(dir.file("copy.db")).ok());
        ASSERT_TRUE(s.Close().ok());
        readOnly.remove(path);
        EXPECT_EQ(rows(raw.handle(), "SELECT sql FROM sqlite_master ORDER BY name"), schemaBefore);
        EXPECT_EQ(rows(raw.handle(), "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
    }
}

// A read-only store's fold waits for the write lock in its own connection: Interrupt ends that wait
// too, long before the busy time-out.
TEST(KeptCannotWrite, InterruptEndsAFoldWaitingForTheLock) {
    test::TempDir dir;
    const std::string path = dir.file("log.db");
    makePending(path);
    if (HasFatalFailure()) return;
    auto reader = Store::OpenReadOnly(path);
    ASSERT_TRUE(reader.ok());
    test::RecorderConn holder(path);
    holder.exec("BEGIN IMMEDIATE");
    std::atomic<bool> done{false};
    const auto started = Clock::now();
    std::thread upkeep([&] {
        auto step = (*reader)->FoldStep();
        EXPECT_FALSE(step.ok());
        done = true;
    });
    // Until the wait has begun and seen one.
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (*reader)->Interrupt();
    }
    upkeep.join();
    EXPECT_LT(Clock::now() - started, kNoWait);
    holder.exec("COMMIT");
}

// A trigger dropped by hand, or objects an earlier build kept by triggers of its own: Open finds the
// set differs from what it makes, replaces it and counts every row again; a read-only store scans.
TEST(KeptCheck, OpenRemakesObjectsThatDifferAndRefills) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a log trigger dropped", "DROP TRIGGER entry_changes_insert"},
        {"the log's index dropped", "DROP INDEX entry_changes_rid"},
        {"an earlier build's counting trigger",
         "CREATE TRIGGER entry_counts_insert AFTER INSERT ON entries BEGIN"
         " UPDATE entry_totals SET total = total + 1; END"},
        {"a table of another shape",
         "DROP TABLE entry_totals; CREATE TABLE entry_totals (one INTEGER PRIMARY KEY, total INTEGER NOT NULL,"
         " untagged INTEGER NOT NULL, irregular INTEGER NOT NULL);"
         " INSERT INTO entry_totals VALUES (1, 0, 0, 0)"},
        {"the fill frontier gone", "DROP TABLE entry_fill"},
        {"the search index gone", "DROP TABLE entries_search"},
    };
    for (const auto& [what, sql] : cases) {
        SCOPED_TRACE(what);
        test::TempDir dir;
        const std::string path = dir.file("log.db");
        {
            auto s = Store::Open(path);
            ASSERT_TRUE(s.ok());
            test::RecorderConn raw(path);
            addRows(raw, "a", 8);
            foldAll(**s);
            raw.exec(sql);
            addRows(raw, "b", 3);  // written while the set is wrong
        }
        test::RecorderConn raw(path);
        {
            auto reader = Store::OpenReadOnly(path);
            ASSERT_TRUE(reader.ok());
            EXPECT_EQ(storeCounts(**reader), scannedCounts(raw.handle()));
            EXPECT_EQ(storeDays(**reader), scannedDays(raw.handle()));
        }
        auto s = Store::Open(path);
        ASSERT_TRUE(s.ok()) << s.error().message();
        EXPECT_EQ(number(raw.handle(), "SELECT upto FROM entry_fill"), number(raw.handle(), "SELECT MAX(rowid) FROM entries"));
        EXPECT_EQ(number(raw.handle(), "SELECT COUNT(*) FROM sqlite_master WHERE name='entry_counts_insert'"), 0);
        addRows(raw, "c", 2);
        foldAll(**s);
        EXPECT_EQ(storeCounts(**s), scannedCounts(raw.handle()));
        EXPECT_EQ(storeDays(**s), scannedDays(raw.handle()));
        EXPECT_EQ(keptContents(raw.handle()), recounted(**s, dir.file("copy.db")));
    }
}

// Opening a file whose tables are exact keeps them: nothing is counted again.
TEST(KeptCheck, AnExactFileIsKeptAcrossOpensAndVacuum) {
    test::TempDir dir;
    const std::string path = dir.file("log.db");
    auto s = Store::Open(path);
    ASSERT_TRUE(s.ok());
    test::RecorderConn raw(path);
    addRows(raw, "a", 30);
    foldAll(**s);
    raw.exec("DELETE FROM entries WHERE rowid IN (3, 30); VACUUM");
    addRows(raw, "b", 2);  // pending, the newest row among them
    raw.exec("DELETE FROM entries WHERE id = 'b1'");
    for (int open = 0; open < 2; ++open) {
        auto again = Store::Open(path);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(rows(raw.handle(), "SELECT upto FROM entry_fill"), std::vector<std::string>{"NULL"});
        EXPECT_EQ(storeCounts(**again), scannedCounts(raw.handle()));
    }
}

// A file moved with "sqlite3 OLD .dump | sqlite3 NEW" renumbers the rows where deletes left gaps,
// while the index keeps the old rowids; with the log settled or holding changes, Open notices and
// counts again, and searches find every match. With --preserve-rowids the tables are kept.
TEST(KeptCheck, ADumpThatRenumbersRowsIsCountedAgain) {
    struct Case {
        const char* what;
        bool pending;
        bool preserve;
    } cases[] = {{"settled", false, false}, {"log pending", true, false}, {"rowids preserved", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = dir.file("old.db"), moved = dir.file("new.db");
        {
            auto s = Store::Open(path);
            ASSERT_TRUE(s.ok());
            test::RecorderConn raw(path);
            addRows(raw, "a", 2000);
            raw.exec("DELETE FROM entries WHERE rowid % 3 = 1");  // gaps everywhere
            foldAll(**s);
            if (c.pending) {
                addRows(raw, "b", 20, 3);
                raw.exec("UPDATE entries SET summary = 'late needle' WHERE rowid % 50 = 0");
            }
        }
        const std::string cmd = std::string("sqlite3 '") + path + "' '.dump" + (c.preserve ? " --preserve-rowids" : "") +
                                "' | sqlite3 '" + moved + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        test::RecorderConn raw(moved);
        ASSERT_EQ(rows(raw.handle(), "SELECT MAX(rowid) = COUNT(*) FROM entries"),
                  std::vector<std::string>{c.preserve ? "0" : "1"});
        auto s = Store::Open(moved);
        ASSERT_TRUE(s.ok()) << s.error().message();
        EXPECT_EQ(number(raw.handle(), "SELECT upto IS NOT NULL FROM entry_fill"), c.preserve ? 0 : 1);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass) foldAll(**s);
            EXPECT_EQ(storeSearch(**s, "needle"), scannedSearch(raw.handle(), "needle"));
            EXPECT_EQ(storeCounts(**s), scannedCounts(raw.handle()));
            EXPECT_EQ(storeDays(**s), scannedDays(raw.handle()));
        }
        EXPECT_EQ(keptContents(raw.handle()), recounted(**s, dir.file("copy.db")));
    }
}

// Rowids at both ends of their range: every fold and fill ends, and counts every row once.
TEST(KeptFold, RowidsAtTheEndsOfTheirRange) {
    const std::string highest = "9223372036854775807", lowest = "-9223372036854775808";
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "filled from an older file" : "folded from the log");
        test::TempDir dir;
        const std::string path = dir.file("log.db");
        test::RecorderConn raw(path);
        std::unique_ptr<Store> s;
        if (older) {
            raw.exec(kSchema);
            raw.exec("PRAGMA journal_mode=WAL");
        } else {
            auto opened = Store::Open(path);
            ASSERT_TRUE(opened.ok());
            s = std::move(*opened);
        }
        addRows(raw, "a", 5);
        for (const auto& rowid : {highest, lowest}) {
            raw.exec("INSERT INTO entries (rowid,id,occurred_at,timezone,tags,kind,summary) VALUES (" + rowid + ",'r" +
                     rowid + "','2025-01-02T03:00:00.000000000Z','UTC','[\"a\"]','note','needle at the edge')");
        }
        if (older) {
            auto opened = Store::Open(path);
            ASSERT_TRUE(opened.ok());
            s = std::move(*opened);
        }
        int steps = 0;
        for (bool more = true; more && steps < 50; ++steps) {
            auto step = s->FoldStep();
            ASSERT_TRUE(step.ok()) << step.error().message();
            more = *step;
        }
        EXPECT_LT(steps, 50) << "the fold ends";
        EXPECT_EQ(rows(raw.handle(), "SELECT COUNT(*) FROM entry_changes"), std::vector<std::string>{"0"});
        EXPECT_EQ(storeCounts(*s), scannedCounts(raw.handle()));
        EXPECT_EQ(storeSearch(*s, "needle"), scannedSearch(raw.handle(), "needle"));
        raw.exec("UPDATE entries SET tags='[\"b\"]' WHERE rowid IN (" + highest + ", " + lowest + ")");
        EXPECT_EQ(storeCounts(*s), scannedCounts(raw.handle()));
        EXPECT_EQ(keptContents(raw.handle()), recounted(*s, dir.file("copy.db")));
    }
}

// More than a step's worth of changed rows, each with the old values to take back: every step's edge
// row is taken back once (a bound off by one either way counts it twice or not at all).
TEST_F(StoreTest, AFoldOfManyChangedRowsTakesEachBackOnce) {
    addRows(*recorder, "r", 2600);
    foldAll(*store);
    recorder->exec("UPDATE entries SET tags='[\"b\",\"u\"]', summary='needle ' || rowid, kind='fix'");
    recorder->exec("UPDATE entries SET tags='[\"c\"]' WHERE rowid IN (999, 1000, 1001, 1002, 2001, 2002)");
    ASSERT_GT(number(recorder->handle(), "SELECT COUNT(*) FROM entry_changes"), 2 * kFoldChunk);
    int steps = 0;
    for (bool more = true; more; ++steps) {
        auto step = store->FoldStep();
        ASSERT_TRUE(step.ok()) << step.error().message();
        more = *step;
    }
    EXPECT_GE(steps, 3);
    EXPECT_EQ(storeCounts(*store), scannedCounts(recorder->handle()));
    EXPECT_EQ(keptContents(recorder->handle()), recounted(*store, dir.file("copy.db")));
}

// The day counts may read the slots only when the log is empty: with changes waiting that no read may
// fold (another program holds the lock), they read the rows.
TEST_F(StoreTest, DayCountsWithChangesWaitingReadTheRows) {
    addRows(*recorder, "r", 200);
    foldAll(*store);
    recorder->exec("UPDATE entries SET tags='[\"a\"]', kind='note' WHERE rowid % 4 = 0");
    recorder->exec("DELETE FROM entries WHERE rowid % 5 = 0");
    addRows(*recorder, "n", 30, 2);
    test::RecorderConn holder(store->Path());
    holder.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(storeDays(*store), scannedDays(recorder->handle()));
    EXPECT_GT(number(recorder->handle(), "SELECT COUNT(*) FROM entry_changes"), 0);
    holder.exec("COMMIT");
    EXPECT_EQ(storeDays(*store), scannedDays(recorder->handle()));
}

// Large texts: a step takes as many rows as about a mebibyte of texts allows (one at least), so it
// holds the write lock for a short while whatever the rows weigh.
TEST_F(StoreTest, AFoldStepIsBoundedByTheTextsItReads) {
    foldAll(*store);
    const std::string big(300 * 1024, 'x');
    std::vector<test::EntryRow> batch;
    for (int i = 0; i < 12; ++i) {
        test::EntryRow r;
        r.id = "big" + std::to_string(i);
        r.occurredAt = test::at(2025, 1, 2, 1, i);
        r.details = big;
        batch.push_back(r);
    }
    recorder->add(batch);
    sqlite::Conn c;
    ASSERT_TRUE(c.open(store->Path()).ok());
    auto step = foldStep(c, false);
    ASSERT_TRUE(step.ok()) << step.error().message();
    EXPECT_TRUE(*step);
    const int64_t left = number(recorder->handle(), "SELECT COUNT(*) FROM entry_changes");
    EXPECT_GE(left, 12 - 4);
    EXPECT_LT(left, 12);
    const std::string huge(3 * 1024 * 1024, 'y');  // a row past the bound is taken whole, alone
    recorder->exec("UPDATE entries SET details='" + huge + "' WHERE id='big11'");
    for (int i = 0; i < 12 && *step; ++i) {
        step = foldStep(c, false);
        ASSERT_TRUE(step.ok()) << step.error().message();
    }
    EXPECT_FALSE(*step);
    EXPECT_EQ(storeCounts(*store), scannedCounts(recorder->handle()));
}

// Instants that other tools write in other forms are counted on the day List's date range puts them
// (it compares texts: "2025-01-02 03:00:00" sorts before January 2nd begins), whether the log holds
// changes (the rows are read) or not (the slots are).
TEST_F(StoreTest, DayCountsPlaceOddInstantsAsListDoes) {
    addRows(*recorder, "r", 40);
    foldAll(*store);
    test::RecorderConn holder(store->Path());
    for (const char* at : {"2025-01-02 03:00:00", "2025-01-03", "2025-01-02T24:00:00.000000000Z",
                           "2025-01-03T05:00:00Z", "2025-01-02T03:00:00.0000000000Z", "garbage"}) {
        SCOPED_TRACE(at);
        recorder->exec(std::string("INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary) VALUES ('odd") +
                       at + "','" + at + "','UTC','[\"a\"]','note','odd')");
        holder.exec("BEGIN IMMEDIATE");  // changes waiting
        EXPECT_EQ(storeDays(*store), scannedDays(recorder->handle()));
        holder.exec("COMMIT");
        EXPECT_EQ(storeDays(*store), scannedDays(recorder->handle()));  // folded
        EXPECT_EQ(number(recorder->handle(), "SELECT COUNT(*) FROM entry_changes"), 0);
    }
    recorder->exec("DELETE FROM entries WHERE id LIKE 'odd%'");
    EXPECT_EQ(storeDays(*store), scannedDays(recorder->handle()));
}

// Reading a journal whose file is read-only makes its -wal and -shm files; they must not refuse the
// writers once the user makes the file writable again.
TEST(KeptCannotWrite, ReadingAReadOnlyFileLeavesSideFilesItsOwnerCanWrite) {
    test::ReadOnlyFiles readOnly;
    for (bool openReadOnly : {false, true}) {
        SCOPED_TRACE(openReadOnly ? "OpenReadOnly" : "Open");
        test::TempDir dir;
        const std::string path = dir.file("log.db");
        makePending(path);
        if (HasFatalFailure()) return;
        ASSERT_NE(::access((path + "-wal").c_str(), F_OK), 0) << "closed cleanly";
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        readOnly.add(path);
        {
            auto s = openReadOnly ? Store::OpenReadOnly(path) : Store::Open(path);
            ASSERT_TRUE(s.ok()) << s.error().message();
            EXPECT_EQ(storeCounts(**s).size() > 1, true);
        }
        readOnly.remove(path);
        for (const char* suffix : {"-wal", "-shm"}) {
            struct stat st{};
            if (::stat((path + suffix).c_str(), &st) == 0) {
                EXPECT_TRUE(st.st_mode & S_IWUSR) << suffix << " mode " << std::oct << (st.st_mode & 0777);
            }
        }
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        auto writer = Store::Open(path);
        ASSERT_TRUE(writer.ok()) << writer.error().message();
        EXPECT_TRUE((*writer)->AddTodo("after", "", "", {}).ok());
    }
}

// The WAL a fill grew beside a reader holding an old snapshot is cut back once the fill ends and the
// reader has moved on, while the store stays open.
TEST(KeptFill, GivesBackTheWALAfterTheFill) {
    test::TempDir dir;
    const std::string path = dir.file("old.db");
    makeOlder(path);
    {
        test::RecorderConn raw(path);
        addRows(raw, "more", 3000);
        raw.exec("UPDATE entries SET details = hex(randomblob(500))");  // an index of some size
    }
    auto s = Store::Open(path);
    ASSERT_TRUE(s.ok());
    auto walSize = [&] {
        struct stat st{};
        return ::stat((path + "-wal").c_str(), &st) == 0 ? int64_t{st.st_size} : int64_t{0};
    };
    test::RecorderConn reader(path);
    reader.exec("BEGIN");
    EXPECT_GT(number(reader.handle(), "SELECT COUNT(*) FROM entries"), 0);
    for (bool more = true; more;) {
        auto step = (*s)->FoldStep();
        ASSERT_TRUE(step.ok()) << step.error().message();
        more = *step;
    }
    EXPECT_GT(walSize(), kWALLimit);
    reader.exec("COMMIT");
    auto step = (*s)->FoldStep();
    ASSERT_TRUE(step.ok());
    EXPECT_FALSE(*step);
    EXPECT_EQ(walSize(), 0);
    EXPECT_EQ(rows(reader.handle(), "SELECT upto FROM entry_fill"), std::vector<std::string>{"NULL"});
}

}  // namespace
}  // namespace tavrick::journal
