// Searches through the trigram index against the original scan, on texts chosen to trip it.
#include <sqlite3.h>

#include <algorithm>

#include "fixture.h"
#include "journal/entry_search.h"

namespace tavrick::journal {
namespace {

struct Row {
    std::string id, at, summary, details, kind = "note", tags = "[]";
};

// Inserted with explicit lengths, so NULs and invalid UTF-8 reach the table as they are.
void insert(sqlite3* db, const std::vector<Row>& rows) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO entries (id,occurred_at,timezone,tags,kind,summary,details) "
                       "VALUES (?,?,'UTC',?,?,?,?)",
                       -1, &st, nullptr);
    for (const auto& r : rows) {
        int i = 0;
        for (const std::string* s : {&r.id, &r.at, &r.tags, &r.kind, &r.summary, &r.details}) {
            sqlite3_bind_text(st, ++i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        }
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << r.id << ": " << sqlite3_errmsg(db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// List's statement as it reads without an index (one condition per filter field, in its order).
std::vector<std::string> scanned(sqlite3* db, const EntryFilter& f) {
    std::string sql = "SELECT id FROM entries WHERE 1=1";
    std::vector<std::string> args;
    if (!f.Kind.empty()) sql += " AND kind=?", args.push_back(f.Kind);
    if (f.Untagged) sql += " AND json_array_length(tags)=0";
    if (!f.Tag.empty()) sql += " AND EXISTS (SELECT 1 FROM json_each(entries.tags) WHERE value=?)", args.push_back(f.Tag);
    sql += " AND (instr(lower(summary),lower(?))>0 OR instr(lower(details),lower(?))>0)";
    args.push_back(f.Query);
    args.push_back(f.Query);
    if (!f.Since.empty()) sql += " AND occurred_at >= ?", args.push_back(f.Since + "T00:00:00.000000000Z");
    if (!f.Until.empty()) sql += " AND occurred_at < ?", args.push_back(f.Until + "T24");  // before the next day
    sql += " ORDER BY occurred_at DESC,id DESC LIMIT ?";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    int i = 0;
    for (const auto& a : args) sqlite3_bind_text(st, ++i, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, ++i, f.Limit > 0 ? f.Limit : 100);
    std::vector<std::string> out;
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

std::vector<std::string> listed(Store& s, const EntryFilter& f) {
    auto got = s.List(f);
    if (!got) return {"error: " + got.error().message()};
    std::vector<std::string> out;
    for (const auto& e : *got) out.push_back(e.ID);
    return out;
}

std::string day(int d, int h) { return test::at(2025, 1, d, h, 0); }

const std::vector<Row>& trickyRows() {
    using namespace std::string_literals;
    static const std::vector<Row> rows = {
        {"fix-lower", day(1, 1), "fix the parser", ""},
        {"fix-upper", day(1, 2), "FIX THE PARSER", "", "fix", R"(["t"])"},
        {"fix-details", day(1, 3), "", "details say Fix it", "note", R"(["t","u"])"},
        {"percent", day(1, 4), "100% done", ""},
        {"underscore", day(1, 5), "a_b_c", "", "fix"},
        {"like-underscore", day(1, 6), "axb and 100x", ""},
        {"quotes", day(2, 1), R"(say "hi" and 'bye')", "", "note", R"(["t"])"},
        {"accent", day(2, 2), "café olé", ""},
        {"accent-upper", day(2, 3), "CAFÉ OLÉ", "", "fix"},
        {"sharp-s", day(2, 4), "Straße und STRASSE", ""},
        {"greek", day(2, 5), "ΣΊΣΥΦΟΣ", "σίσυφος"},
        {"cjk", day(2, 6), "日本語のテキスト", "", "note", R"(["u"])"},
        {"emoji", day(2, 7), "ship it 🚀 now", ""},
        {"nul", day(2, 8), "before", "x\0after the nul"s},
        {"stray", day(3, 1), "caf\xC3\xA9\x80x then more", ""},
        {"stray-lead", day(3, 2), "\xC3" "abc and na\xEFve", ""},
        {"spaces", day(3, 3), "two  spaces", "line\nbreak"},
        {"scattered", day(3, 4), "lim imi mit", ""},
        {"limit", day(3, 5), "the limit", "", "fix", R"(["t"])"},
        {"backslash", day(3, 6), R"(c:\path\x)", ""},
        {"tab", day(3, 7), "tab\there", ""},
    };
    return rows;
}

// The tricky rows, newest, above 5,000 older rows of filler: List tries the newest rows of the range
// first and asks the index only when they do not fill the page, so both ways answer here.
void insertTricky(sqlite3* db) {
    std::vector<Row> rows;
    for (int i = 0; i < 5000; ++i) {
        rows.push_back({"filler" + std::to_string(i),
                        core::formatEntryInstant(*core::parseInstant("2024-06-01T00:00:00Z") - std::chrono::minutes(i)),
                        "-", ""});
    }
    insert(db, rows);
    insert(db, trickyRows());
}

const std::vector<std::string>& trickyQueries() {
    static const std::vector<std::string> queries = {
        "fix", "FIX", "Fix", "fi", "x", "f", "%", "100%", "_", "a_b", "0x", "\"hi\"", "'bye'", "\"", "'",
        "café", "CAFÉ", "É", "é", "olé", "OLÉ", "afé", "straße", "STRASSE", "ß", "σίσυφος", "ΣΊΣΥΦΟΣ", "日本語",
        "本語", "テキスト", "🚀", "it 🚀", "🚀 now", "after the", "after", "x", "before", "na\xEF", "\xEF" "ve",
        "\xC3" "ab", "abc", "limit", "lim", "imi mit", "LIMIT", " ", "  ", "two  spaces", "line\nbreak",
        "c:\\path", "\\", "tab\th", "qxzvy", "é then", "\x80x", "then more",
    };
    return queries;
}

TEST_F(StoreTest, SearchesGiveTheScansAnswerWithEveryFilterAndPageSize) {
    insertTricky(recorder->handle());
    std::vector<EntryFilter> filters = {{}, {.Kind = "fix"}, {.Tag = "t"}, {.Untagged = true},
                                        {.Since = "2025-01-02"}, {.Until = "2025-01-02"}};
    for (const auto& q : trickyQueries()) {
        for (auto f : filters) {
            for (int limit : {1, 3, 100}) {
                f.Query = q;
                f.Limit = limit;
                EXPECT_EQ(listed(*store, f), scanned(recorder->handle(), f))
                    << "query [" << q << "] kind " << f.Kind << " tag " << f.Tag << " untagged " << f.Untagged
                    << " since " << f.Since << " until " << f.Until << " limit " << limit;
            }
        }
    }
}

// The property the search rests on: whatever the scan finds, the index names, together with the rows
// the log names since the last fold.
TEST_F(StoreTest, TheIndexNamesEveryRowTheScanFinds) {
    insert(recorder->handle(), trickyRows());
    auto candidates = [&](const std::string& match) {
        std::vector<std::string> named;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(recorder->handle(),
                           (std::string("SELECT id FROM entries WHERE rowid IN (") + kSearchCandidates + ")").c_str(),
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) named.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        EXPECT_EQ(rc, SQLITE_DONE) << match << ": " << sqlite3_errmsg(recorder->handle());
        sqlite3_finalize(st);
        return named;
    };
    auto check = [&](const char* step) {
        int served = 0;
        for (const auto& q : trickyQueries()) {
            auto match = trigramMatch(q);
            if (!match) continue;
            ++served;
            auto named = candidates(*match);
            for (const auto& id : scanned(recorder->handle(), {.Query = q})) {
                EXPECT_NE(std::find(named.begin(), named.end(), id), named.end())
                    << step << ": query [" << q << "] misses " << id;
            }
        }
        EXPECT_GE(served, 30);
    };
    while (*store->FoldStep()) {
    }
    check("folded");
    // Writes not folded yet: the index still holds what the rows were.
    recorder->exec("UPDATE entries SET summary=details, details=summary");
    recorder->exec("DELETE FROM entries WHERE id IN ('fix-lower','cjk')");
    insert(recorder->handle(), {{"fix-lower", day(4, 1), "fix the parser again", "日本語"}});
    check("pending");
}

TEST(TrigramMatch, QueriesTheIndexCanServe) {
    struct Case {
        std::string query;
        std::optional<std::string> want;
    } cases[] = {
        {"ab", std::nullopt},
        {"abc", R"("abc")"},
        {"abcd", R"("abc" AND "bcd")"},
        {"abab", R"("aba" AND "bab")"},
        {"ababa", R"("aba" AND "bab")"},  // each trigram once
        {"a\"bc", R"("""bc" AND "a""b")"},
        {"日本語", std::nullopt},          // a last character outside ASCII is left out
        {"日本語x", R"("日本語" AND "本語x")"},
        {"xabé", R"("xab")"},
        {"éab", R"("éab")"},
        {"a\xEFvb", std::nullopt},  // not UTF-8
        {std::string("ab\0cd", 5), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(trigramMatch(c.query), c.want) << c.query;
}

// Past the newest rows that List tries first: matches on both sides of that window, every page size.
TEST_F(StoreTest, SearchesReachPastTheNewestRows) {
    std::vector<Row> rows;
    const std::vector<int> needles = {10, 4999, 5000, 5001, 5999};
    for (int i = 0; i < 6000; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "r%05d", i);
        const bool needle = std::find(needles.begin(), needles.end(), i) != needles.end();
        rows.push_back({id, core::formatEntryInstant(*core::parseInstant("2025-06-01T00:00:00Z") - std::chrono::minutes(i)),
                        needle ? "a Needle here" : "hay", i % 2 ? "odd" : "", i % 3 ? "note" : "fix"});
    }
    std::reverse(rows.begin(), rows.end());  // oldest first: rowids run against time
    insert(recorder->handle(), rows);
    for (const EntryFilter& base : {EntryFilter{}, EntryFilter{.Kind = "note"}}) {
        for (int limit : {1, 2, 3, 4, 5, 6, 100, 200}) {
            EntryFilter f = base;
            f.Query = "needle";
            f.Limit = limit;
            EXPECT_EQ(listed(*store, f), scanned(recorder->handle(), f)) << f.Kind << " limit " << limit;
        }
    }
    EntryFilter none{.Query = "hay!"};
    EXPECT_TRUE(listed(*store, none).empty());
}

TEST_F(StoreTest, SearchesFollowWritesOfEveryKind) {
    insert(recorder->handle(), trickyRows());
    auto search = [&](const std::string& q) {
        EntryFilter f{.Query = q};
        auto got = listed(*store, f);
        EXPECT_EQ(got, scanned(recorder->handle(), f)) << q;
        return got;
    };
    EXPECT_EQ(search("parser"), (std::vector<std::string>{"fix-upper", "fix-lower"}));
    recorder->exec("UPDATE entries SET summary='renamed thing' WHERE id='fix-lower'");
    recorder->exec("UPDATE entries SET details='the parser again' WHERE id='cjk'");
    recorder->exec("UPDATE entries SET tags='[\"z\"]', kind='fix' WHERE id='fix-upper'");
    EXPECT_EQ(search("parser"), (std::vector<std::string>{"cjk", "fix-upper"}));
    EXPECT_EQ(search("renamed"), (std::vector<std::string>{"fix-lower"}));
    recorder->exec("DELETE FROM entries WHERE id='fix-upper'");
    EXPECT_EQ(search("parser"), (std::vector<std::string>{"cjk"}));
    // The recorder's own writes of git entries.
    Entry e;
    e.ID = "git1";
    e.OccurredAt = day(4, 1);
    e.Timezone = "UTC";
    e.Kind = "commit";
    e.Summary = "first subject";
    e.Project = "/p";
    e.EventKey = "git:abc";
    auto write = [&](auto fn) {
        return store->withConnection([&](sqlite::Conn& db) -> core::Status {
            if (auto r = fn(db); !r) return r.error();
            return core::ok();
        });
    };
    ASSERT_TRUE(write([&](sqlite::Conn& db) { return insertEntry(db, e); }).ok());
    EXPECT_EQ(search("subject"), (std::vector<std::string>{"git1"}));
    e.Summary = "second title";
    ASSERT_TRUE(write([&](sqlite::Conn& db) { return updateGitEntry(db, e); }).ok());
    EXPECT_TRUE(search("subject").empty());
    EXPECT_EQ(search("title"), (std::vector<std::string>{"git1"}));
    ASSERT_TRUE(write([&](sqlite::Conn& db) { return removeGitEntry(db, "/p", "git:abc"); }).ok());
    EXPECT_TRUE(search("title").empty());
}

// Rowids tie the index to the rows: VACUUM, a backup and an older file brought up to date keep searches exact.
TEST_F(StoreTest, SearchesStayExactAfterVacuumBackupAndUpgrade) {
    insertTricky(recorder->handle());
    recorder->exec("DELETE FROM entries WHERE id IN ('fix-lower','percent','accent','nul')");
    insert(recorder->handle(), {{"late", day(5, 1), "fix after the gap", ""}});
    recorder->exec("VACUUM");
    const std::string copy = dir.file("copy.db");
    ASSERT_TRUE(store->Backup(copy).ok());
    auto backup = Store::Open(copy);
    ASSERT_TRUE(backup.ok());
    for (const auto& q : trickyQueries()) {
        EntryFilter f{.Query = q};
        EXPECT_EQ(listed(*store, f), scanned(recorder->handle(), f)) << q;
        EXPECT_EQ(listed(**backup, f), scanned(recorder->handle(), f)) << q;
    }

    const std::string old = dir.file("old.db");
    {
        test::RecorderConn raw(old);
        raw.exec(kSchema);
        insertTricky(raw.handle());
        auto reader = Store::OpenReadOnly(old);  // scans: it does not add the index
        ASSERT_TRUE(reader.ok());
        for (const auto& q : trickyQueries()) {
            EXPECT_EQ(listed(**reader, {.Query = q}), scanned(raw.handle(), {.Query = q})) << q;
        }
    }
    auto upgraded = Store::Open(old);
    ASSERT_TRUE(upgraded.ok());
    test::RecorderConn raw(old);
    insert(raw.handle(), {{"new", day(5, 2), "fix the newest", ""}});
    for (bool filled : {false, true}) {
        if (filled) {
            while (*(*upgraded)->FoldStep()) {
            }
        }
        for (const auto& q : trickyQueries()) {
            EXPECT_EQ(listed(**upgraded, {.Query = q}), scanned(raw.handle(), {.Query = q})) << q << filled;
        }
    }
}

}  // namespace
}  // namespace tavrick::journal
