// The log of changes and its folds: after any interleaving of writes, folds and fill steps, the kept
// tables equal a fresh count of the same rows, and reads answer as the scans do at every point.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "fixture.h"
#include "journal/location.h"

namespace tavrick::journal {
namespace {

// Rows of a query, each row's columns joined, for comparing whole tables.
std::vector<std::string> rows(sqlite3* db, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            row += (i ? "|" : "") + std::string(t ? t : "NULL");
        }
        out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
}

int64_t number(sqlite3* db, const std::string& sql) {
    auto r = rows(db, sql);
    return r.empty() ? -1 : std::stoll(r[0]);
}

// Everything the kept tables hold; the search index by its vocabulary (each trigram and the number of
// rows holding it), which a 'delete' with other texts than the row's would leave wrong.
std::vector<std::string> keptContents(sqlite3* db) {
    sqlite3_exec(db, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_vocab USING fts5vocab(main, entries_search, row)",
                 nullptr, nullptr, nullptr);
    std::vector<std::string> out;
    for (const char* sql : {"SELECT 'totals', total, untagged, irregular FROM entry_totals",
                            "SELECT 'tag', tag, n FROM entry_tag_counts ORDER BY tag",
                            "SELECT 'slot', sel, tag, slot, kind, n FROM entry_slots ORDER BY 2, 3, 4, 5",
                            "SELECT 'gram', term, doc FROM temp.search_vocab ORDER BY term",
                            "SELECT 'nul', rowid FROM entries_search_nul ORDER BY rowid"}) {
        for (auto& r : rows(db, sql)) out.push_back(std::move(r));
    }
    return out;
}

void foldAll(Store& s) {
    for (;;) {
        auto more = s.FoldStep();
        ASSERT_TRUE(more.ok()) << more.error().message();
        if (!*more) return;
    }
}

// The kept tables of a copy of the file counted afresh from its rows.
std::vector<std::string> recounted(Store& s, const std::string& copy) {
    EXPECT_TRUE(s.Backup(copy).ok());
    {
        test::RecorderConn raw(copy);
        raw.exec("DROP TABLE entry_fill");  // Open then replaces them all and fills them
    }
    auto fresh = Store::Open(copy);
    EXPECT_TRUE(fresh.ok()) << fresh.error().message();
    foldAll(**fresh);
    test::RecorderConn raw(copy);
    return keptContents(raw.handle());
}

// What the reads answer must be the scans' answers in the same state.
std::vector<std::string> scannedCounts(sqlite3* db) {
    auto out = rows(db, "SELECT COUNT(*), SUM(json_array_length(tags)=0) FROM entries");
    for (auto& r : rows(db, "SELECT value, COUNT(*) FROM entries, json_each(entries.tags) GROUP BY value "
                            "ORDER BY COUNT(*) DESC, value ASC")) {
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string> storeCounts(Store& s) {
    auto got = s.TagCounts(false, "");
    if (!got) return {"error: " + got.error().message()};
    std::vector<std::string> out = {std::to_string(got->Total) + "|" + std::to_string(got->Untagged)};
    for (const auto& t : got->Tags) out.push_back(t.Name + "|" + std::to_string(t.Count));
    return out;
}

// Entries of kind "note" tagged "a" per UTC day of January 2025, from the rows.
std::vector<int64_t> scannedDays(sqlite3* db) {
    std::vector<int64_t> out;
    for (int d = 1; d <= 4; ++d) {
        out.push_back(number(db, "SELECT COUNT(*) FROM entries WHERE kind='note' AND occurred_at >= '" +
                                     test::at(2025, 1, d, 0, 0) + "' AND occurred_at < '" +
                                     test::at(2025, 1, d + 1, 0, 0) +
                                     "' AND EXISTS (SELECT 1 FROM json_each(tags) WHERE value='a')"));
    }
    return out;
}

std::vector<int64_t> storeDays(Store& s) {
    auto got = s.DayCounts(*Location("UTC"), {2025, 1, 1}, 4, {"note", "a", false});
    return got ? *got : std::vector<int64_t>{-1};
}

std::vector<std::string> scannedSearch(sqlite3* db, const std::string& q) {
    return rows(db, "SELECT id FROM entries WHERE instr(lower(summary),lower('" + q + "'))>0 OR instr(lower(details),"
                    "lower('" + q + "'))>0 ORDER BY occurred_at DESC, id DESC LIMIT 5");
}

std::vector<std::string> storeSearch(Store& s, const std::string& q) {
    auto got = s.List({.Query = q, .Limit = 5});
    if (!got) return {"error: " + got.error().message()};
    std::vector<std::string> out;
    for (const auto& e : *got) out.push_back(e.ID);
    return out;
}

// Rows spread over four days, kinds and tags in turn; the search finds "needle" in a few old ones, far
// below the newest rows, so that it goes through the index.
void addRows(test::RecorderConn& raw, const std::string& prefix, int n, int fromMinute = 0) {
    static const char* tags[] = {"[]", R"(["a"])", R"(["a","b"])", R"(["b","b"])"};
    std::vector<test::EntryRow> batch;
    for (int i = 0; i < n; ++i) {
        test::EntryRow r;
        r.id = prefix + std::to_string(i);
        r.occurredAt = test::at(2025, 1, 1 + (fromMinute + i) % 4, (fromMinute + i) % 24, i % 60);
        r.kind = i % 3 ? "note" : "fix";
        r.tagsJSON = tags[i % 4];
        r.summary = i % 997 == 5 ? "the Needle " + std::to_string(i) : "hay " + std::to_string(i);
        batch.push_back(r);
    }
    raw.add(batch);
}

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
    EXPECT_EQ(rows(raw.handle(), "SELECT below FROM entry_fill"), std::vector<std::string>{"6001"});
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
    EXPECT_EQ(rows(raw.handle(), "SELECT below FROM entry_fill"), std::vector<std::string>{"NULL"});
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
