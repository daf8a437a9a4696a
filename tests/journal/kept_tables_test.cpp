// The log of changes and its folds: after any interleaving of writes, folds and fill steps, the kept
// tables equal a fresh count of the same rows, and reads answer as the scans do at every point.
#include <atomic>
#include <chrono>
#include <thread>

#include "kept_fixture.h"

namespace tavrick::journal {
namespace {

using namespace kept;

// Batches in one transaction each, that touch the same rows several times; after each, one read folds
// them and the tables equal a fresh count, and the log is empty.
TEST_F(StoreTest, AFoldNetsEveryChangeOfARowBetweenTwoReads) {
    addRows(*recorder, "r", 40);
    const std::vector<std::string> batches = {
        // inserted, updated and deleted: nothing
        "INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary) VALUES "
        "('x','2025-01-02T03:00:00.000000000Z','UTC','[\"a\",\"z\"]','note','needle x');"
        "UPDATE entries SET tags='[\"y\"]', summary='other' WHERE id='x'; DELETE FROM entries WHERE id='x'",
        // updated twice, then once more in another column
        "UPDATE entries SET tags='[\"c\"]' WHERE id='r1'; UPDATE entries SET summary='a needle now' WHERE id='r1';"
        "UPDATE entries SET occurred_at='2025-01-04T23:59:59.000000000Z', kind='fix' WHERE id='r1'",
        // updated then deleted
        "UPDATE entries SET tags='[]', details='gone' WHERE id='r2'; DELETE FROM entries WHERE id='r2'",
        // the newest row deleted and its rowid taken by a new row in the same batch
        "DELETE FROM entries WHERE id='r39';"
        "INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary) VALUES "
        "('reuse','2025-01-01T05:00:00.000000000Z','UTC','[\"a\"]','note','reused rowid')",
        // inserted then updated; an irregular tags text on the way
        "INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary,details) VALUES "
        "('y','2025-01-03T01:00:00.000000000Z','UTC','not json','note','y','with a nul ' || char(0) || ' x');"
        "UPDATE entries SET tags='[\"a\",\"a\"]' WHERE id='y'",
        // every row
        "UPDATE entries SET summary=summary || ' more', tags='[\"b\"]' WHERE rowid % 3 = 0",
        "DELETE FROM entries WHERE rowid % 5 = 0",
    };
    int n = 0;
    for (const auto& sql : batches) {
        SCOPED_TRACE(sql);
        recorder->exec("BEGIN; " + sql + "; COMMIT");
        EXPECT_GT(number(recorder->handle(), "SELECT COUNT(*) FROM entry_changes"), 0);
        EXPECT_EQ(storeCounts(*store), scannedCounts(recorder->handle()));
        EXPECT_EQ(number(recorder->handle(), "SELECT COUNT(*) FROM entry_changes"), 0);
        EXPECT_EQ(keptContents(recorder->handle()), recounted(*store, dir.file("copy" + std::to_string(n++) + ".db")));
        EXPECT_EQ(storeDays(*store), scannedDays(recorder->handle()));
    }
}

// An older database: Open returns at once with nothing counted; the fill counts the rows in chunks
// while the recorder writes between them, above and below the frontier. Reads answer as the scans do
// before, during and after the fill, and at its end the tables equal a fresh count.
TEST(KeptFill, CountsOldRowsInChunksWithWritesBetween) {
    test::TempDir dir;
    const std::string path = dir.file("old.db");
    test::RecorderConn raw(path);
    raw.exec(kSchema);
    raw.exec("PRAGMA journal_mode=WAL");
    addRows(raw, "old", 6000);
    auto opened = Store::Open(path);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    Store& store = **opened;
    EXPECT_EQ(rows(raw.handle(), "SELECT upto FROM entry_fill"), std::vector<std::string>{"6000"});
    EXPECT_EQ(number(raw.handle(), "SELECT total FROM entry_totals"), 0);

    sqlite::Conn filler;  // a reader's writable connection, stepping with a small chunk
    ASSERT_TRUE(filler.open(path).ok());
    ASSERT_TRUE(filler.exec("PRAGMA busy_timeout=5000").ok());
    auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(storeCounts(store), scannedCounts(raw.handle()));
        EXPECT_EQ(storeDays(store), scannedDays(raw.handle()));
        EXPECT_EQ(storeSearch(store, "needle"), scannedSearch(raw.handle(), "needle"));
    };
    int steps = 0, writes = 0;
    for (bool more = true; more; ++steps) {
        auto step = filler.isOpen() ? foldStep(filler, true, 700) : core::Result<bool>(false);
        ASSERT_TRUE(step.ok()) << step.error().message();
        more = *step;
        if (steps % 2) continue;
        // Between chunks: rows below the frontier, above it, new ones, a removal and a reused rowid.
        const std::string k = std::to_string(writes++);
        raw.exec("UPDATE entries SET tags='[\"a\",\"w" + k + "\"]', summary='needle " + k + "' WHERE rowid IN (" +
                 std::to_string(5900 - 600 * writes) + ", " + std::to_string(6000 - writes) + ")");
        raw.exec("DELETE FROM entries WHERE rowid = (SELECT MAX(rowid) FROM entries)");
        addRows(raw, "new" + k + "-", 3, writes);
        raw.exec("DELETE FROM entries WHERE rowid = " + std::to_string(3000 + writes * 7));
        check("after step " + std::to_string(steps));
    }
    EXPECT_GE(steps, 9);  // 6,000 rows in chunks of 700, and the log between
    EXPECT_EQ(rows(raw.handle(), "SELECT upto FROM entry_fill"), std::vector<std::string>{"NULL"});
    check("filled");
    EXPECT_EQ(number(raw.handle(), "SELECT COUNT(*) FROM entry_changes"), 0);
    EXPECT_EQ(keptContents(raw.handle()), recounted(store, dir.file("copy.db")));
}

// The recorder writes on its own connection while two stores (the app's and a read-only reader, which
// folds through a connection of its own) read and fold: every fold waits for the write lock in turn,
// and after the last write one more read leaves the tables exact.
TEST_F(StoreTest, FoldsBesideARecorderWritingOnAnotherConnection) {
    addRows(*recorder, "r", 3000);
    auto reader = Store::OpenReadOnly(store->Path());
    ASSERT_TRUE(reader.ok());
    std::atomic<int> rounds{0};  // read rounds of both stores done
    std::atomic<bool> done{false}, failed{false};
    std::thread writer([&] {
        test::RecorderConn rec(store->Path());
        for (int i = 0; i < 60 && !failed; ++i) {
            const int seen = rounds;
            addRows(rec, "w" + std::to_string(i) + "-", 20, i);
            rec.exec("UPDATE entries SET tags='[\"b\",\"u" + std::to_string(i % 7) + "\"]', summary='needle' "
                     "WHERE rowid IN (" + std::to_string(i * 41 + 1) + ", " + std::to_string(i * 41 + 2) + ")");
            rec.exec("DELETE FROM entries WHERE rowid = " + std::to_string(3000 - i * 13));
            // The next writes wait for a read round that ended after these began, so reads and writes
            // interleave however the threads are scheduled (a minute at most; a round takes milliseconds).
            for (int w = 0; w < 60000 && rounds == seen && !failed; ++w)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    // Both reads that fold; the first failure's message, empty when both read.
    const auto read = [](Store& s) -> std::string {
        auto counts = s.TagCounts(false, "");
        if (!counts.ok()) return counts.error().message();
        auto days = s.DayCounts(*Location("UTC"), {2025, 1, 1}, 4, {});
        return days.ok() ? "" : days.error().message();
    };
    while (!done && !failed) {
        for (Store* s : {store.get(), reader->get()}) {
            if (const std::string err = read(*s); !err.empty()) {
                ADD_FAILURE() << err;
                failed = true;
                break;
            }
        }
        ++rounds;
    }
    writer.join();
    ASSERT_FALSE(failed);
    EXPECT_GE(rounds, 60) << "a read round between each of the writer's turns";
    EXPECT_EQ(storeCounts(**reader), scannedCounts(recorder->handle()));
    EXPECT_EQ(storeDays(*store), scannedDays(recorder->handle()));
    EXPECT_EQ(number(recorder->handle(), "SELECT COUNT(*) FROM entry_changes"), 0);
    EXPECT_EQ(keptContents(recorder->handle()), recounted(*store, dir.file("copy.db")));
}

}  // namespace
}  // namespace tavrick::journal
