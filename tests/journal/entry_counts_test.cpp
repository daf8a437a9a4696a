// The kept counts against the scans they stand for, after every kind of write.
#include <sqlite3.h>

#include "fixture.h"

namespace tavrick::journal {
namespace {

// TagCounts of entries as the original scans give it (or their error), read on a raw connection.
struct Scanned {
    // Empty means both scans ran. When it is set, the counts stay zero and tags stays empty, so
    // two failures are equal exactly when their messages are.
    std::string err;
    int64_t total = 0, untagged = 0;
    std::vector<TagCount> tags;
    // The vector compares in order, so tags with equal counts must also come out in the same
    // sequence.
    bool operator==(const Scanned&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Scanned& s) {
    os << "{err=" << s.err << " total=" << s.total << " untagged=" << s.untagged << " tags=";
    for (const auto& t : s.tags) os << t.Name << ":" << t.Count << " ";
    return os << "}";
}

// Runs the totals first and the tags only if those succeed. Each statement must yield two columns:
// total and untagged, then tag and count.
Scanned query(sqlite3* db, const char* totals, const char* tags) {
    Scanned out;
    sqlite3_stmt* st = nullptr;
    // The result code is not needed here: a failed prepare leaves st null, stepping a null
    // statement is not SQLITE_ROW, and the message read below is then the one from the prepare.
    sqlite3_prepare_v2(db, totals, -1, &st, nullptr);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        out.total = sqlite3_column_int64(st, 0);
        out.untagged = sqlite3_column_int64(st, 1);
    } else {
        out.err = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    if (!out.err.empty()) return out;
    sqlite3_prepare_v2(db, tags, -1, &st, nullptr);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // A JSON null comes back as a null pointer and is listed as an empty tag. The text is
        // copied before the next step, which would invalidate it.
        const auto* tag = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        out.tags.push_back({tag ? tag : "", sqlite3_column_int64(st, 1)});
    }
    // An error partway drops the rows read so far and the totals too, so an error never travels
    // with counts.
    if (rc != SQLITE_DONE) out = {sqlite3_errmsg(db), 0, 0, {}};
    sqlite3_finalize(st);
    return out;
}

// A row that is valid JSON but no array has length 0, yet json_each still walks it: {"k":"v"} adds
// one to untagged and also one to the tag v. COALESCE covers the empty table, where SUM gives
// NULL.
Scanned scanned(sqlite3* db) {
    return query(db, "SELECT COUNT(*), COALESCE(SUM(json_array_length(tags)=0),0) FROM entries WHERE 1=1",
                 "SELECT value, COUNT(*) FROM entries, json_each(entries.tags) WHERE 1=1 GROUP BY value "
                 "ORDER BY COUNT(*) DESC, value ASC");
}

// What the kept tables hold, read directly (so a store that always scanned would not pass).
Scanned kept(sqlite3* db) {
    // Tags at zero are left out because a scan has no group for a tag that no row holds. The order
    // must match that of scanned, as the comparison is by position.
    return query(db, "SELECT total, untagged FROM entry_totals",
                 "SELECT tag, n FROM entry_tag_counts WHERE n>0 ORDER BY n DESC, tag ASC");
}

// Gives -1 when the table does not exist or has no row, which the tests below use to tell missing
// tables from a count of 0.
int64_t irregular(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT irregular FROM entry_totals", -1, &st, nullptr);
    int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
}

Scanned fromStore(Store& s) {
    auto got = s.TagCounts(false, "");
    if (!got) return {got.error().message(), 0, 0, {}};
    return {"", got->Total, got->Untagged, got->Tags};
}

std::vector<std::string> scannedTags(sqlite3* db) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT value FROM (\n SELECT value FROM entries, json_each(entries.tags)\n"
                       " UNION ALL SELECT value FROM todos, json_each(todos.tags)\n"
                       " ) GROUP BY value ORDER BY COUNT(*) DESC, value ASC",
                       -1, &st, nullptr);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto* tag = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        out.emplace_back(tag ? tag : "");
    }
    // Same form as the error in tagsFromStore, so malformed JSON must fail on both sides with the
    // same SQLite text.
    if (rc != SQLITE_DONE) out = {std::string("error: ") + sqlite3_errmsg(db)};
    sqlite3_finalize(st);
    return out;
}

std::vector<std::string> tagsFromStore(Store& s) {
    auto got = s.Tags();
    if (!got) return {"error: " + got.error().message()};
    return *got;
}

// Writes of every shape, the irregular tags texts among them; after each, the store, the scans and (while
// every row is regular) the kept tables agree.
TEST_F(StoreTest, KeptCountsFollowEveryWrite) {
    // The entry writes below use b but never z, so Tags has one value shared by both tables and
    // one found only here, while TagCounts must show neither.
    ASSERT_TRUE(store->AddTodo("todo", "", "", {"b", "z"}).ok());
    const char* writes[] = {
        "INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary) VALUES "
        "('1','2025-01-01T01:00:00.000000000Z','UTC','[\"a\",\"b\"]','note','s'),"
        "('2','2025-01-01T02:00:00.000000000Z','UTC','[]','note','s'),"
        "('3','2025-01-01T03:00:00.000000000Z','UTC','[\"b\"]','note','s')",
        // The same tag twice in a row counts twice, as json_each walks it.
        "INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary) VALUES "
        "('4','2025-01-01T04:00:00.000000000Z','UTC','[\"a\",\"a\",\"É\",\"100%\"]','note','s')",
        "UPDATE entries SET tags='[\"c\"]' WHERE id='1'",
        "UPDATE entries SET summary='changed', tags='[\"c\"]' WHERE id='1'",
        "UPDATE entries SET tags=' [ \"c\" , \"b\" ] ' WHERE id='1'",
        "DELETE FROM entries WHERE id='2'",
        "UPDATE entries SET tags='[]' WHERE id='4'",
        // Irregular texts: the scans decide (an error for malformed JSON), and writes never fail.
        "INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary) VALUES "
        "('bad','2025-01-01T05:00:00.000000000Z','UTC','[\"a\",','note','s')",
        "UPDATE entries SET tags='not json' WHERE id='bad'",
        "UPDATE entries SET tags='[\"a\",1,null]' WHERE id='bad'",
        "UPDATE entries SET tags='{\"k\":\"v\"}' WHERE id='bad'",
        "UPDATE entries SET tags='\"scalar\"' WHERE id='bad'",
        "UPDATE entries SET tags='null' WHERE id='bad'",
        "UPDATE entries SET tags='[\"d\"]' WHERE id='bad'",
        "INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary) VALUES "
        "('bad2','2025-01-01T06:00:00.000000000Z','UTC','[1.5]','note','s')",
        "DELETE FROM entries WHERE id='bad2'",
        "UPDATE entries SET tags='[\"b\",\"d\"]'",
        "DELETE FROM entries",
        "INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary) VALUES "
        "('5','2025-01-01T07:00:00.000000000Z','UTC','[\"e\"]','note','s')",
    };
    // The writes build on each other, so their order matters. After the first, the total is 3,
    // untagged 1, b 2 and a 1; the second brings a to 3, since its row holds a twice.
    for (const char* sql : writes) {
        recorder->exec(sql);
        Scanned want = scanned(recorder->handle());
        EXPECT_EQ(fromStore(*store), want) << sql;
        EXPECT_EQ(tagsFromStore(*store), scannedTags(recorder->handle())) << sql;
        if (want.err.empty() && irregular(recorder->handle()) == 0) {
            EXPECT_EQ(kept(recorder->handle()), want) << sql;
        }
    }
    // Missing tables would give -1 and skip the comparison inside the loop every time; this check
    // makes that a failure.
    EXPECT_EQ(irregular(recorder->handle()), 0);
}

// Folds until a step reports that nothing is left. It returns void because ASSERT_TRUE needs that,
// and a failure there ends this function, not the calling test.
void fill(Store& s) {
    for (;;) {
        auto more = s.FoldStep();
        ASSERT_TRUE(more.ok()) << more.error().message();
        if (!*more) return;
    }
}

TEST(KeptCounts, AddedToAnOlderDatabaseOnceThenFilledFromItsRows) {
    test::TempDir dir;
    const std::string path = dir.file("old.db");
    {
        test::RecorderConn raw(path);
        raw.exec(kSchema);
        raw.exec("PRAGMA journal_mode=WAL");
        raw.add({{"1", "2025-01-01T01:00:00.000000000Z", "UTC", "note", "s", "", "", R"(["a","b"])"},
                 {"2", "2025-01-01T02:00:00.000000000Z", "UTC", "note", "s", "", "", "[]"},
                 {"3", "2025-01-01T03:00:00.000000000Z", "UTC", "note", "s", "", "", R"(["b","b"])"},
                 {"4", "2025-01-01T04:00:00.000000000Z", "UTC", "note", "s", "", "", "[7]"}});
    }
    test::RecorderConn raw(path);
    // Four rows, one untagged: b counts 3 (once in row 1, twice in row 3), then 7 and a with 1
    // each, the number sorting before the text. It stays valid until the UPDATE below, as no entry
    // changes before that.
    const Scanned want = scanned(raw.handle());
    {
        // A read-only connection does not add them: it scans, with the same answer.
        auto reader = Store::OpenReadOnly(path);
        ASSERT_TRUE(reader.ok()) << reader.error().message();
        EXPECT_EQ(fromStore(**reader), want);
        EXPECT_EQ(irregular(raw.handle()), -1);
    }
    for (int open = 0; open < 2; ++open) {  // the second opening finds them and adds nothing
        auto store = Store::Open(path);
        ASSERT_TRUE(store.ok()) << store.error().message();
        EXPECT_EQ(fromStore(**store), want);
        // On the first pass the row with [7] is not counted yet, so the right answer just above
        // cannot have come from the kept tables alone.
        EXPECT_EQ(irregular(raw.handle()), open == 0 ? 0 : 1);  // nothing counted before the fill
        fill(**store);
        EXPECT_EQ(fromStore(**store), want);
        EXPECT_EQ(irregular(raw.handle()), 1);
    }
    // Row 4 was the only irregular one, so the count has to fall from 1 to 0.
    raw.exec("UPDATE entries SET tags='[\"a\"]' WHERE id='4'");
    // A read-only store folds through a writable connection of its own.
    auto reader = Store::OpenReadOnly(path);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(fromStore(**reader), scanned(raw.handle()));
    EXPECT_EQ(irregular(raw.handle()), 0);
    EXPECT_EQ(kept(raw.handle()), scanned(raw.handle()));
}

// Another connection holding the write lock past the busy time-out: Open still succeeds and reads
// scan; a later opening adds the tables.
TEST(KeptCounts, OpenBesideAWriterThatHoldsTheLockReadsAsBefore) {
    test::TempDir dir;
    const std::string path = dir.file("old.db");
    test::RecorderConn raw(path);
    raw.exec(kSchema);
    raw.exec("PRAGMA journal_mode=WAL");
    raw.add({{"1", "2025-01-01T01:00:00.000000000Z", "UTC", "note", "a summary", "", "", R"(["a"])"}});
    // Takes the write lock at once but changes nothing, so readers carry on and both connections
    // see the same single row.
    raw.exec("BEGIN IMMEDIATE");
    {
        auto store = Store::Open(path);
        ASSERT_TRUE(store.ok()) << store.error().message();
        EXPECT_EQ(fromStore(**store), scanned(raw.handle()));
        // The search has to work without its index tables as well, not just the counts.
        auto found = (*store)->List({.Query = "summ"});
        ASSERT_TRUE(found.ok()) << found.error().message();
        EXPECT_EQ(found->size(), 1u);
    }
    // The first store is already closed here, so only the opening that follows can add the tables.
    raw.exec("COMMIT");
    auto store = Store::Open(path);
    ASSERT_TRUE(store.ok());
    fill(**store);
    // 0 rather than -1 shows that the tables now exist.
    EXPECT_EQ(irregular(raw.handle()), 0);
    EXPECT_EQ(kept(raw.handle()), scanned(raw.handle()));
}

}  // namespace
}  // namespace tavrick::journal
