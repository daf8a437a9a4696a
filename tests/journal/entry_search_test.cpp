// Searches through the indexes against a scan that folds with a reference of its own, on texts chosen
// to trip them.
#include <sqlite3.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>

#include "fixture.h"
#include "journal/entry_search.h"
#include "journal/text_fold.h"

namespace tavrick::journal {
namespace {

// The reference folding: ICU's full case folding of each run of well-formed UTF-8 as a whole string,
// the bytes between such runs kept as they are.
std::string referenceFold(std::string_view s) {
    std::string out;
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    int32_t run = 0;
    auto flush = [&](int32_t end) {
        if (end > run) {
            icu::UnicodeString::fromUTF8(icu::StringPiece(s.data() + run, end - run)).foldCase().toUTF8String(out);
        }
    };
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(b, i, n, c);
        if (c >= 0) continue;
        flush(at);
        out.append(s.data() + at, static_cast<std::size_t>(i - at));
        run = i;
    }
    flush(n);
    return out;
}

void referenceFoldSQL(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!p) return;
    const std::string f = referenceFold({p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))});
    sqlite3_result_text64(ctx, f.data(), f.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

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

// List's statement as it reads without an index (one condition per filter field, in its order), with
// the reference folding.
std::vector<std::string> scanned(sqlite3* db, const EntryFilter& f) {
    sqlite3_create_function(db, "ref_fold", 1, SQLITE_UTF8, nullptr, referenceFoldSQL, nullptr, nullptr);
    std::string sql = "SELECT id FROM entries WHERE 1=1";
    std::vector<std::string> args;
    if (!f.Kind.empty()) sql += " AND kind=?", args.push_back(f.Kind);
    if (f.Untagged) sql += " AND json_array_length(tags)=0";
    if (!f.Tag.empty()) sql += " AND EXISTS (SELECT 1 FROM json_each(entries.tags) WHERE value=?)", args.push_back(f.Tag);
    sql += " AND (instr(ref_fold(summary),ref_fold(?))>0 OR instr(ref_fold(details),ref_fold(?))>0)";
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
        {"fts-words", day(3, 8), "this AND that OR NOT near(x) col:val st*r ^up {a b}", ""},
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
        "c:\\path", "\\", "tab\th", "qxzvy", "é then", "\x80x", "then more", "AND", "or", "NOT", "near(",
        "col:", "*", "st*r", "^", "^up", "(x)", "OR NOT", "{a b}", "a OR b", "\"\"", "%%", "_b_",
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
    auto candidates = [&](const SearchMatch& match) {
        std::vector<std::string> named;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(recorder->handle(),
                           ("SELECT id FROM entries WHERE rowid IN (" + searchCandidates(match) + ")").c_str(), -1,
                           &st, nullptr);
        sqlite3_bind_text(st, 1, match.match.c_str(), -1, SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) named.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        EXPECT_EQ(rc, SQLITE_DONE) << match.match << ": " << sqlite3_errmsg(recorder->handle());
        sqlite3_finalize(st);
        return named;
    };
    auto check = [&](const char* step) {
        int served = 0;
        for (const auto& q : trickyQueries()) {
            auto match = searchMatch(q);
            if (!match) continue;
            ++served;
            auto named = candidates(*match);
            for (const auto& id : scanned(recorder->handle(), {.Query = q})) {
                EXPECT_NE(std::find(named.begin(), named.end(), id), named.end())
                    << step << ": query [" << q << "] misses " << id;
            }
        }
        EXPECT_GE(served, 50);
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

TEST(SearchMatch, QueriesTheIndexesCanServe) {
    struct Case {
        std::string query;
        const char* table;  // null: none
        std::string want;
    } cases[] = {
        {"a", "entries_search_short", R"("61")"},
        {"A", "entries_search_short", R"("61")"},
        {"ab", "entries_search_short", R"("6162")"},
        {"\"", "entries_search_short", R"("22")"},
        {"é", "entries_search_short", R"("c3a9")"},
        {"É", "entries_search_short", R"("c3a9")"},
        {"数据", "entries_search_short", R"("e695b0e68dae")"},
        {"ß", "entries_search_short", R"("7373")"},  // folds to "ss"
        {"abc", "entries_search", R"("abc")"},
        {"ABCD", "entries_search", R"("abc" AND "bcd")"},
        {"abab", "entries_search", R"("aba" AND "bab")"},
        {"ababa", "entries_search", R"("aba" AND "bab")"},  // each trigram once
        {"a\"bc", "entries_search", R"("""bc" AND "a""b")"},
        {"日本語", "entries_search", R"("日本語")"},  // the last character counts, whatever its script
        {"xabÉ", "entries_search", R"("abé" AND "xab")"},
        {"ﬃ", "entries_search", R"("ffi")"},  // one character, three folded
        {"a\xEFvb", nullptr, ""},              // not UTF-8
        {std::string("ab\0cd", 5), nullptr, ""},
    };
    for (const auto& c : cases) {
        auto got = searchMatch(c.query);
        if (!c.table) {
            EXPECT_FALSE(got) << c.query;
            continue;
        }
        ASSERT_TRUE(got) << c.query;
        EXPECT_STREQ(got->table, c.table) << c.query;
        EXPECT_EQ(got->match, c.want) << c.query;
    }
}

// Queries in every script the app meets, against texts in them: each query's rows as the reference
// folding finds them, through the index (the texts sit below a window of newer rows, so the newest
// rows answer nothing and the index is asked) and through the plain scan (a file without the kept
// tables, read-only).
struct ScriptText {
    const char* id;
    const char* summary;
    const char* details;
};
constexpr ScriptText kScriptTexts[] = {
    {"latin", "Café au lait", "naïve façade"},
    {"latin-upper", "CAFÉ OLÉ", "ÉCOLE ÆRØSKØBING"},
    {"greek-upper", "ΣΊΣΥΦΟΣ", ""},
    {"greek-lower", "σίσυφος", "ὀδυσσεύς"},
    {"cyrillic", "Привет МИР", "ёлка ЁЛКА"},
    {"turkish", "İstanbul", "ISPARTA ılık Iğdır"},
    {"german", "Straße", "GROẞE STRASSE"},
    {"zh-hans", "数据迁移完成", "发布新版本，测试通过"},
    {"zh-hant", "數據遷移完成", "發佈新版本，測試通過"},
    {"kana", "ひらがなカタカナ", "ﾃｽﾄ テスト"},
    {"emoji", "ship 🚀 now", "👍🏽 ok"},
    {"mixed", "API 数据 Café ΣΟΦΊΑ", "ﬁle ＡＢＣ"},
};
const std::vector<std::string> kScriptQueries = {
    "café", "CAFÉ", "é", "É", "olé", "ÆRØ", "ærø", "a", "ab", "σίσυφος", "ΣΊΣΥΦΟΣ", "ς", "σ", "Σ", "ος", "ΟΣ",
    "Ὀδυσσ", "привет", "МИР", "Ё", "ё", "i", "I", "İ", "ı", "istanbul", "İSTANBUL", "ılık", "ILIK", "ığ", "straße",
    "STRASSE", "ss", "ß", "ẞ", "große", "数据", "數據", "数", "據", "迁移", "遷移", "发布", "新版本", "测试通过", "，",
    "か", "カタカナ", "ｶﾀ", "ﾃｽﾄ", "テ", "🚀", "👍", "🏽", "👍🏽 ok", "abc", "ＡＢＣ", "ａｂ", "file", "FI", "ﬁ",
    "api 数", "数据 c", " ", "x", "zz",
};

std::vector<Row> scriptRows() {
    std::vector<Row> rows;
    // Newer than every text: the newest rows of the range hold none of them.
    for (int i = 0; i < 5100; ++i) {
        rows.push_back({"filler" + std::to_string(i),
                        core::formatEntryInstant(*core::parseInstant("2025-06-01T00:00:00Z") - std::chrono::minutes(i)),
                        "", ""});
    }
    int h = 0;
    for (const auto& t : kScriptTexts) rows.push_back({t.id, day(1, h++), t.summary, t.details});
    return rows;
}

TEST_F(StoreTest, ScriptsAndCaseFoldTheSameThroughTheIndexAndTheScan) {
    insert(recorder->handle(), scriptRows());
    const std::string bare = dir.file("bare.db");
    {
        test::RecorderConn raw(bare);
        raw.exec(kSchema);
        insert(raw.handle(), scriptRows());
    }
    auto scanner = Store::OpenReadOnly(bare);  // no kept tables: it scans
    ASSERT_TRUE(scanner.ok());
    std::map<std::string, std::vector<std::string>> found;
    for (const auto& q : kScriptQueries) {
        ASSERT_TRUE(searchMatch(q)) << q;  // every one of them goes through an index
        const EntryFilter f{.Query = q};
        const auto want = scanned(recorder->handle(), f);
        EXPECT_EQ(listed(*store, f), want) << "index: [" << q << "]";
        EXPECT_EQ(listed(**scanner, f), want) << "scan: [" << q << "]";
        found[q] = want;
    }
    // The reference itself, where a reader knows the answer.
    using V = std::vector<std::string>;
    EXPECT_EQ(found["café"], (V{"mixed", "latin-upper", "latin"}));
    EXPECT_EQ(found["É"], found["é"]);
    EXPECT_EQ(found["ΣΊΣΥΦΟΣ"], (V{"greek-lower", "greek-upper"}));
    EXPECT_EQ(found["ς"], found["σ"]);
    EXPECT_EQ(found["Ё"], (V{"cyrillic"}));
    EXPECT_EQ(found["STRASSE"], (V{"german"}));
    EXPECT_EQ(found["große"], (V{"german"}));
    EXPECT_EQ(found["数据"], (V{"mixed", "zh-hans"}));
    EXPECT_EQ(found["數據"], (V{"zh-hant"}));
    EXPECT_EQ(found["ａｂ"], (V{"mixed"}));
    EXPECT_EQ(found["FI"], (V{"mixed"}));
    EXPECT_TRUE(found["zz"].empty());
}

// A file whose kept tables came from a build before the folded and short indexes (no short index,
// the trigram index over unfolded text) gets them anew at Open, and its searches stay exact.
TEST_F(StoreTest, TablesFromBeforeTheShortIndexAreReplaced) {
    insert(recorder->handle(), scriptRows());
    while (*store->FoldStep()) {
    }
    store.reset();
    recorder->exec("DROP TABLE entries_search_short; DROP TABLE entries_search;"
                   "CREATE VIRTUAL TABLE entries_search USING fts5(summary, details, content='', tokenize='trigram', "
                   "detail='none', columnsize=0);"
                   "INSERT INTO entries_search (rowid, summary, details) SELECT rowid, summary, details FROM entries");
    auto reopened = Store::Open(dir.file("log.db"));
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    for (bool filled : {false, true}) {
        if (filled) {
            while (*(*reopened)->FoldStep()) {
            }
        }
        for (const auto& q : kScriptQueries) {
            EXPECT_EQ(listed(**reopened, {.Query = q}), scanned(recorder->handle(), {.Query = q})) << q << filled;
        }
    }
}

// Every code point folds as ICU's string folding folds it alone (the per-character path skips the
// characters that the case-folding property says do not change).
TEST(FoldText, EveryCharacterFoldsAsICUFoldsIt) {
    int differ = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        icu::UnicodeString one(c);
        std::string text, want;
        one.toUTF8String(text);
        one.foldCase().toUTF8String(want);
        if (foldText(text) != want && ++differ < 5) ADD_FAILURE() << "U+" << std::hex << c;
    }
    EXPECT_EQ(differ, 0);
    // Bytes that are not UTF-8 stay, around folded characters.
    EXPECT_EQ(foldText("\x80ÉA\xC3"), "\x80éa\xC3");
    EXPECT_EQ(foldText(std::string("A\0B", 3)), std::string("a\0b", 3));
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
