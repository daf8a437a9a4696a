// The store's answers on a large database against the original statements run raw, with the time of
// each: List with search text under several filters and page sizes, TagCounts and Tags. Exits 1 on
// any difference.
//
//     search_check DB     # a make-fixture database (changed: Store::Open adds the kept tables, and the
//                         # fill counts its rows before the comparisons)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "journal/store.h"

namespace {

using namespace tavrick;
using Clock = std::chrono::steady_clock;

double sinceMs(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The rows of sql (bound texts, then the integers), each row's columns joined by tabs.
std::vector<std::string> raw(sqlite3* db, const std::string& sql, const std::vector<std::string>& texts,
                             const std::vector<int64_t>& ints = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {sqlite3_errmsg(db)};
    int i = 0;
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
    setenv("TAVRICK_TIMEZONE", "UTC", 1);
    auto store = journal::Store::Open(argv[1]);
    if (!store) return std::fprintf(stderr, "%s\n", store.error().message().c_str()), 1;
    {
        const auto t = Clock::now();
        int steps = 0;
        for (;; ++steps) {
            auto more = (*store)->FoldStep();
            if (!more) return std::fprintf(stderr, "%s\n", more.error().message().c_str()), 1;
            if (!*more) break;
        }
        std::printf("fill: %d steps, %.0f ms\n\n", steps, sinceMs(t));
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr);
    int differences = 0;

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
    const std::vector<std::string> queries = {"qxzvy", "limit", "LIMIT", "legacy_mode", "the sync job", "Paragraph 4",
                                              "**did", "`", "10", "e", "é", "naïve", "zz", "%", "_mode", "x y"};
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
                    for (const auto& e : *got) ids.push_back(e.ID);
                } else {
                    ids.push_back("error: " + got.error().message());
                }
                std::string where = " WHERE 1=1" + fl.where +
                                    " AND (instr(lower(summary),lower(?))>0 OR instr(lower(details),lower(?))>0)";
                std::vector<std::string> args = fl.args;
                args.push_back(q);
                args.push_back(q);
                if (!f.Since.empty()) {
                    where += " AND occurred_at >= ? AND occurred_at < ?";
                    args.push_back(f.Since + "T00:00:00.000000000Z");
                    args.push_back("2027-01-01T00:00:00.000000000Z");
                }
                t = Clock::now();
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
    auto totals = raw(db, "SELECT COUNT(*), COALESCE(SUM(json_array_length(tags)=0),0) FROM entries WHERE 1=1", {});
    auto tags = raw(db,
                    "SELECT value, COUNT(*) FROM entries, json_each(entries.tags) WHERE 1=1 GROUP BY value ORDER BY "
                    "COUNT(*) DESC, value ASC",
                    {});
    const double countsRaw = sinceMs(t);
    std::vector<std::string> gotTags;
    std::string gotTotals = "error";
    if (counts) {
        gotTotals = std::to_string(counts->Total) + "\t" + std::to_string(counts->Untagged);
        for (const auto& c : counts->Tags) gotTags.push_back(c.Name + "\t" + std::to_string(c.Count));
    }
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
    const bool tagsSame = all && *all == wantAll;
    std::printf("Tags: %zu tags, store %.1f ms, raw SQL %.1f ms%s\n", wantAll.size(), tagsMs, tagsRaw,
                tagsSame ? "" : " DIFFERENT");
    differences += !tagsSame;

    sqlite3_close(db);
    std::printf("\n%d differences\n", differences);
    return differences ? 1 : 0;
}
