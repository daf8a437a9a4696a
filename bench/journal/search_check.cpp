// The store's answers on a large database against the original statements run raw, with the time of
// each: List with search text under several filters and page sizes, TagCounts and Tags. The raw
// statements fold case with a reference of their own (ICU's folding of whole strings). Exits 1 on any
// difference.
//
//     search_check DB     # a make-fixture database (changed: Store::Open adds the kept tables, and the
//                         # fill counts its rows before the comparisons); one made with --chinese and
//                         # --accented meets every query below
#include <sqlite3.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "journal/store.h"

namespace {

using namespace tavrick;
using Clock = std::chrono::steady_clock;

// ICU's full case folding of each run of well-formed UTF-8, other bytes kept.
void referenceFold(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The text is fetched before its length, because sqlite3_value_text may convert the value to
    // UTF-8 and sqlite3_value_bytes then counts the converted bytes. For SQL NULL no result is
    // set, so the function yields NULL and that column matches no query.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!p) return;
    const std::string_view s(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    std::string out;
    // ASCII alone folds to its lower case (most rows): spares ICU the conversions.
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(s);
        for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        // SQLITE_TRANSIENT makes SQLite copy the bytes before out goes out of scope.
        return sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    const auto n = static_cast<int32_t>(s.size());
    // Start of the well-formed bytes not yet folded. flush folds them up to end and appends the
    // result, which can differ in length: "straße" becomes "strasse", so it meets "STRASSE".
    int32_t run = 0;
    auto flush = [&](int32_t end) {
        if (end > run) icu::UnicodeString::fromUTF8(icu::StringPiece(p + run, end - run)).foldCase().toUTF8String(out);
    };
    // U8_NEXT moves i past one sequence and makes c negative when it is ill-formed. For the bytes
    // C3 A9 FF 41, "é" passes, FF at offset 2 flushes bytes 0 to 2 and is copied as it stands, and
    // run becomes 3. The last flush then adds "a".
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(b, i, n, c);
        if (c >= 0) continue;
        flush(at);
        out.append(p + at, static_cast<std::size_t>(i - at));
        run = i;
    }
    flush(n);
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

double sinceMs(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The rows of sql (bound texts, then the integers), each row's columns joined by tabs.
std::vector<std::string> raw(sqlite3* db, const std::string& sql, const std::vector<std::string>& texts,
                             const std::vector<int64_t>& ints = {}) {
    // Errors come back as rows of text instead of stopping the run, so the caller's comparison
    // reports them as a difference.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {sqlite3_errmsg(db)};
    int i = 0;
    // Parameters count from 1, texts first, so in sql every integer placeholder must follow the
    // text ones.
    for (const auto& t : texts) sqlite3_bind_text(st, ++i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    for (int64_t n : ints) sqlite3_bind_int64(st, ++i, n);
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (c) row += '\t';
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            row += p ? p : "";
        }
        out.push_back(std::move(row));
    }
    // A statement that fails midway gets one more row, so its partial result does not pass for a
    // complete one.
    if (rc != SQLITE_DONE) out.push_back(std::string("error: ") + sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: search_check DB\n");
        return 2;
    }
    // Set before the store opens: the raw date bounds below are UTC midnights, and the store has
    // to read the filter's days in the same zone.
    setenv("TAVRICK_TIMEZONE", "UTC", 1);
    auto store = journal::Store::Open(argv[1]);
    if (!store) return std::fprintf(stderr, "%s\n", store.error().message().c_str()), 1;
    {
        const auto t = Clock::now();
        // Counts the calls that left work to do. If the third call reports nothing more, two steps
        // are printed.
        int steps = 0;
        for (;; ++steps) {
            auto more = (*store)->FoldStep();
            if (!more) return std::fprintf(stderr, "%s\n", more.error().message().c_str()), 1;
            if (!*more) break;
        }
        std::printf("fill: %d steps, %.0f ms\n\n", steps, sinceMs(t));
    }
    // A connection apart from the store's, read-only. ref_fold exists on this one alone, so
    // statements using it cannot run through the store. Marking it deterministic lets SQLite fold
    // the bound query once instead of for each row.
    sqlite3* db = nullptr;
    sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_create_function(db, "ref_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, referenceFold, nullptr,
                            nullptr);
    int differences = 0;

    // One filter in two forms: f for the store, where for the raw statement, with args in the
    // order of its question marks. The clause starts with AND because it follows "WHERE 1=1". Both
    // forms must select the same rows, or a difference is reported that is not the store's.
    struct Filter {
        const char* name;
        journal::EntryFilter f;
        std::string where;
        std::vector<std::string> args;
    };
    journal::EntryFilter tag, kind, untagged, year;
    tag.Tag = "api";
    kind.Kind = "note";
    untagged.Untagged = true;
    year.Since = "2026-01-01";
    year.Until = "2026-12-31";
    const std::vector<Filter> filters = {
        {"-", {}, "", {}},
        {"tag api", tag, " AND EXISTS (SELECT 1 FROM json_each(entries.tags) WHERE value=?)", {"api"}},
        {"kind note", kind, " AND kind=?", {"note"}},
        {"untagged", untagged, " AND json_array_length(tags)=0", {}},
        {"2026", year, "", {}},
    };
    // Besides common and missing words, the list holds queries of one and two characters, the same
    // word in several cases, and "%" and "_", which instr takes literally where LIKE would not.
    const std::vector<std::string> queries = {"qxzvy", "limit", "LIMIT", "legacy_mode", "the sync job", "Paragraph 4",
                                              "**did", "`", "10", "e", "é", "naïve", "zz", "%", "_mode", "x y",
                                              // Chinese (make-fixture --chinese): words common in one
                                              // script, rare ones, one character, none
                                              "数据", "數據", "迁移", "遷移", "数据库", "資料庫", "量子", "计算机",
                                              "計算機", "数", "發", "鲸", "鲸鱼", "，", "：", "第 3",
                                              // Latin with accents (make-fixture --accented)
                                              "Übersicht", "übersicht", "ÜBERSICHT", "brûlée", "BRÛLÉE", "É", "ü",
                                              "straße", "STRASSE", "Zoë", "ÉTÉ"};
    std::printf("| query | filter | limit | rows | store | raw SQL |\n|---|---|---|---|---|---|\n");
    for (const auto& q : queries) {
        for (const auto& fl : filters) {
            for (int limit : {100, 1000}) {
                journal::EntryFilter f = fl.f;
                f.Query = q;
                f.Limit = limit;
                auto t = Clock::now();
                auto got = (*store)->List(f);
                const double storeMs = sinceMs(t);
                std::vector<std::string> ids;
                if (got) {
                    // Only IDs are compared, in the order returned. A failed call leaves its
                    // message as the single row.
                    for (const auto& e : *got) ids.push_back(e.ID);
                } else {
                    ids.push_back("error: " + got.error().message());
                }
                // Placeholders are filled by position: the filter's own argument, the query twice
                // (summary, then details), the dates, and last the limit. For "tag api" with
                // "limit" the texts are api, limit, limit and the integer is 100.
                std::string where = " WHERE 1=1" + fl.where +
                                    " AND (instr(ref_fold(summary),ref_fold(?))>0 OR instr(ref_fold(details),ref_fold(?))>0)";
                std::vector<std::string> args = fl.args;
                args.push_back(q);
                args.push_back(q);
                // Until names the last day included, so the raw bound is the midnight after it,
                // exclusive: 2026-12-31 becomes 2027-01-01. That bound is a constant, so another
                // dated filter needs its own. Timestamps compare as text, which works because they
                // share one fixed-width form.
                if (!f.Since.empty()) {
                    where += " AND occurred_at >= ? AND occurred_at < ?";
                    args.push_back(f.Since + "T00:00:00.000000000Z");
                    args.push_back("2027-01-01T00:00:00.000000000Z");
                }
                t = Clock::now();
                // The id breaks ties between equal times. Without it the order, and the rows a
                // limit cuts off, could vary between two correct answers.
                auto want = raw(db, "SELECT id FROM entries" + where + " ORDER BY occurred_at DESC,id DESC LIMIT ?",
                                args, {limit});
                const double rawMs = sinceMs(t);
                std::printf("| %s | %s | %d | %zu | %.1f ms | %.1f ms |%s\n", q.c_str(), fl.name, limit, ids.size(),
                            storeMs, rawMs, ids == want ? "" : " DIFFERENT");
                std::fflush(stdout);
                differences += ids != want;
            }
        }
    }

    auto t = Clock::now();
    auto counts = (*store)->TagCounts(false, "");
    const double countsMs = sinceMs(t);
    t = Clock::now();
    // The comparison gives 1 or 0 for a row, so the sum counts untagged entries. On an empty table
    // SUM is NULL, and COALESCE makes it 0.
    auto totals = raw(db, "SELECT COUNT(*), COALESCE(SUM(json_array_length(tags)=0),0) FROM entries WHERE 1=1", {});
    auto tags = raw(db,
                    "SELECT value, COUNT(*) FROM entries, json_each(entries.tags) WHERE 1=1 GROUP BY value ORDER BY "
                    "COUNT(*) DESC, value ASC",
                    {});
    const double countsRaw = sinceMs(t);
    std::vector<std::string> gotTags;
    std::string gotTotals = "error";
    if (counts) {
        // Joined by a tab as raw joins columns: 100 entries with 7 untagged give "100", a tab and
        // "7" on both sides.
        gotTotals = std::to_string(counts->Total) + "\t" + std::to_string(counts->Untagged);
        for (const auto& c : counts->Tags) gotTags.push_back(c.Name + "\t" + std::to_string(c.Count));
    }
    // If the store's call failed, gotTotals is still "error" and cannot equal a row of counts.
    const bool countsSame = totals.size() == 1 && totals[0] == gotTotals && gotTags == tags;
    std::printf("\nTagCounts: %zu tags, store %.1f ms, raw SQL %.1f ms%s\n", gotTags.size(), countsMs, countsRaw,
                countsSame ? "" : " DIFFERENT");
    differences += !countsSame;

    t = Clock::now();
    auto all = (*store)->Tags();
    const double tagsMs = sinceMs(t);
    t = Clock::now();
    auto wantAll = raw(db,
                       "SELECT value FROM (\n SELECT value FROM entries, json_each(entries.tags)\n UNION ALL SELECT "
                       "value FROM todos, json_each(todos.tags)\n ) GROUP BY value ORDER BY COUNT(*) DESC, value ASC",
                       {});
    const double tagsRaw = sinceMs(t);
    // The result is tested before it is read, so a failed call counts as a difference.
    const bool tagsSame = all && *all == wantAll;
    std::printf("Tags: %zu tags, store %.1f ms, raw SQL %.1f ms%s\n", wantAll.size(), tagsMs, tagsRaw,
                tagsSame ? "" : " DIFFERENT");
    differences += !tagsSame;

    sqlite3_close(db);
    std::printf("\n%d differences\n", differences);
    return differences ? 1 : 0;
}
