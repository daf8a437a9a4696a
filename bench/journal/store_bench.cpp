// Each store call beside the same SQL run directly through the SQLite C API, on one database.
// TAVRICK_BENCH_ENTRIES sets the number of entries (default 100000); the file is generated once
// into the temp folder and reused.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture_data.h"
#include "journal/store.h"

namespace tavrick::bench {
namespace {

// Two connections to the same file: the store's own, and a plain SQLite one for the raw
// statements.
struct Shared {
    std::unique_ptr<journal::Store> store;
    sqlite3* raw = nullptr;
};

// The static is built on the first call and reused by later ones. run and runRaw call this ahead
// of their timed loops, so generating and opening the database is not measured.
Shared& shared() {
    static Shared s = [] {
        ::setenv("TAVRICK_TIMEZONE", "Europe/Berlin", 1);
        FixtureSize size;
        if (const char* n = std::getenv("TAVRICK_BENCH_ENTRIES")) size.entries = std::atoi(n);
        // The name carries the entry count alone, for example tavrick-bench-100000.db. After a
        // change to the generator or to another size field, delete the old file, or it is used
        // again.
        std::string path = (std::filesystem::temp_directory_path() /
                            ("tavrick-bench-" + std::to_string(size.entries) + ".db")).string();
        if (!std::filesystem::exists(path)) {
            // Generated under a temporary name and renamed when complete, so an interrupted run
            // leaves no half-filled file that later runs would take as ready. A leftover from such
            // a run is removed first.
            std::string tmp = path + ".part";
            std::filesystem::remove(tmp);
            if (auto err = generateFixture(tmp, size); !err.empty()) {
                std::fprintf(stderr, "fixture: %s\n", err.c_str());
                std::exit(1);
            }
            // These side files are named after the .part file and would not follow the rename.
            std::filesystem::remove(tmp + "-wal");
            std::filesystem::remove(tmp + "-shm");
            std::filesystem::rename(tmp, path);
        }
        Shared out;
        out.store = std::move(*journal::Store::Open(path));
        sqlite3_open(path.c_str(), &out.raw);
        sqlite3_exec(out.raw, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr);
        return out;
    }();
    return s;
}

// Prepares, binds, steps every row and reads every column, as the store does for its records.
int64_t raw(const std::string& sql, const std::vector<std::string>& texts, std::vector<int64_t> ints = {}) {
    // Returns the bytes read, which gives the caller a value that depends on every row. The text
    // is fetched before the byte count, since fetching may convert the column and change its
    // length.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(shared().raw, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    int i = 1;
    for (const auto& t : texts) sqlite3_bind_text(st, i++, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    for (auto n : ints) sqlite3_bind_int64(st, i++, n);
    int64_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        int cols = sqlite3_column_count(st);
        for (int c = 0; c < cols; ++c) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            bytes += sqlite3_column_bytes(st, c);
        }
    }
    sqlite3_finalize(st);
    return bytes;
}

const std::string kEntries =
    "SELECT id, occurred_at, timezone, project, kind, summary, details, source_ref, COALESCE(event_key, ''), tags "
    "FROM entries";
const std::string kTodos = "SELECT id,title,details,project,tags,created_at,completed_at FROM todos";
// Takes two integers, limit and then offset, after the texts of the WHERE clause.
const std::string kOrder = " ORDER BY occurred_at DESC,id DESC LIMIT ? OFFSET ?";

// fn returns a result with ok() and error(). On the first failure the benchmark is marked with the
// message and left, so a failing call is not reported as a fast one.
template <class Fn>
void run(benchmark::State& state, Fn fn) {
    shared();
    for (auto _ : state) {
        auto r = fn();
        if (!r.ok()) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(r);
    }
}

template <class Fn>
void runRaw(benchmark::State& state, Fn fn) {
    shared();
    for (auto _ : state) benchmark::DoNotOptimize(fn());
}

// Names the cases that List and RawList share. A name without a line here, such as "none", leaves
// the filter at its defaults. A change here needs the same change in RawList's SQL, or the pair no
// longer measures the same query.
journal::EntryFilter filter(const char* which) {
    journal::EntryFilter f;
    std::string w = which;
    if (w == "tag") f.Tag = "api";
    if (w == "query") f.Query = "parser";
    if (w == "dates") f.Since = "2026-11-01", f.Until = "2026-11-07";
    if (w == "more") f.Limit = 1000;
    return f;
}

void List(benchmark::State& s, const char* which) {
    // Built outside the timed lambda, so only the store's call is measured.
    auto f = filter(which);
    run(s, [&] { return shared().store->List(f); });
}

void RawList(benchmark::State& s, const char* which) {
    std::string w = which;
    // The page size is written out: 1000 for "more", 100 otherwise, from offset 0. lower folds
    // ASCII only, which is enough for "parser".
    runRaw(s, [&] {
        if (w == "tag")
            return raw(kEntries + " WHERE 1=1 AND EXISTS (SELECT 1 FROM json_each(entries.tags) WHERE value=?)" + kOrder,
                       {"api"}, {100, 0});
        if (w == "query")
            return raw(kEntries +
                           " WHERE 1=1 AND (instr(lower(summary),lower(?))>0 OR instr(lower(details),lower(?))>0)" +
                           kOrder,
                       {"parser", "parser"}, {100, 0});
        // Berlin is one hour ahead of UTC in November, so its midnight is 23:00 UTC the day
        // before. The last day is included, so the range ends at the midnight after it.
        if (w == "dates")  // Europe/Berlin midnights of 2026-11-01 and 2026-11-08
            return raw(kEntries + " WHERE 1=1 AND occurred_at >= ? AND occurred_at < ?" + kOrder,
                       {"2026-10-31T23:00:00.000000000Z", "2026-11-07T23:00:00.000000000Z"}, {100, 0});
        return raw(kEntries + " WHERE 1=1" + kOrder, {}, {w == "more" ? 1000 : 100, 0});
    });
}

// The second argument ends the reported name, so List/no_filter and RawList/no_filter can be read
// side by side.
BENCHMARK_CAPTURE(List, no_filter, "none");
BENCHMARK_CAPTURE(RawList, no_filter, "none");
BENCHMARK_CAPTURE(List, tag, "tag");
BENCHMARK_CAPTURE(RawList, tag, "tag");
BENCHMARK_CAPTURE(List, query, "query");
BENCHMARK_CAPTURE(RawList, query, "query");
BENCHMARK_CAPTURE(List, date_range, "dates");
BENCHMARK_CAPTURE(RawList, date_range, "dates");
BENCHMARK_CAPTURE(List, load_more_1000, "more");
BENCHMARK_CAPTURE(RawList, load_more_1000, "more");

void TagCounts(benchmark::State& s) { run(s, [] { return shared().store->TagCounts(false, ""); }); }
void RawTagCounts(benchmark::State& s) {
    runRaw(s, [] {
        // Two statements, one for the totals and one for the counts by tag, with their bytes added
        // so that neither result is dropped.
        return raw("SELECT COUNT(*), COALESCE(SUM(json_array_length(tags)=0),0) FROM entries WHERE 1=1", {}) +
               raw("SELECT value, COUNT(*) FROM entries, json_each(entries.tags) WHERE 1=1 GROUP BY value "
                   "ORDER BY COUNT(*) DESC, value ASC",
                   {});
    });
}
BENCHMARK(TagCounts);
BENCHMARK(RawTagCounts);

void Tags(benchmark::State& s) { run(s, [] { return shared().store->Tags(); }); }
void RawTags(benchmark::State& s) {
    runRaw(s, [] {
        return raw("SELECT value FROM (\n SELECT value FROM entries, json_each(entries.tags)\n UNION ALL SELECT value "
                   "FROM todos, json_each(todos.tags)\n ) GROUP BY value ORDER BY COUNT(*) DESC, value ASC",
                   {});
    });
}
BENCHMARK(Tags);
BENCHMARK(RawTags);

void ListTodos(benchmark::State& s) { run(s, [] { return shared().store->ListTodos({}); }); }
void RawListTodos(benchmark::State& s) {
    runRaw(s, [] {
        return raw(kTodos + " WHERE 1=1 AND completed_at IS NULL ORDER BY created_at DESC,id DESC LIMIT ? OFFSET ?", {},
                   {100, 0});
    });
}
BENCHMARK(ListTodos);
BENCHMARK(RawListTodos);

void TodoCounts(benchmark::State& s) { run(s, [] { return shared().store->TodoCounts({}); }); }
void RawTodoCounts(benchmark::State& s) {
    runRaw(s, [] {
        // Both FILTER counts come from a single pass over the table.
        return raw("SELECT count(*) FILTER (WHERE completed_at IS NULL), count(*) FILTER (WHERE completed_at IS NOT "
                   "NULL) FROM todos WHERE 1=1",
                   {});
    });
}
BENCHMARK(TodoCounts);
BENCHMARK(RawTodoCounts);

void RecapSources(benchmark::State& s) {
    run(s, [] { return shared().store->RecapSources("2026-12-10", "Europe/Berlin", "", true); });
}
void RawRecapSources(benchmark::State& s) {
    runRaw(s, [] {
        // The transaction gives both queries one snapshot of the database, so a write between them
        // cannot show in the second alone.
        sqlite3_exec(shared().raw, "BEGIN", nullptr, nullptr, nullptr);
        auto n = raw(kEntries + " WHERE occurred_at>=? AND occurred_at<? ORDER BY occurred_at,id",
                     {"2026-12-09T23:00:00", "2026-12-10T23:00:00"}) +
                 raw(kTodos + " WHERE ((completed_at>=? AND completed_at<?) OR (completed_at IS NULL AND "
                              "created_at<?)) ORDER BY created_at,id",
                     {"2026-12-09T23:00:00", "2026-12-10T23:00:00", "2026-12-10T23:00:00"});
        sqlite3_exec(shared().raw, "COMMIT", nullptr, nullptr, nullptr);
        return n;
    });
}
BENCHMARK(RecapSources);
BENCHMARK(RawRecapSources);

void ExportData(benchmark::State& s) { run(s, [] { return shared().store->ExportData(); }); }
void RawExportData(benchmark::State& s) {
    runRaw(s, [] {
        // One snapshot for the three tables, read whole without a limit.
        sqlite3_exec(shared().raw, "BEGIN", nullptr, nullptr, nullptr);
        auto n = raw(kEntries + " ORDER BY occurred_at DESC,id DESC", {}) +
                 raw(kTodos + " ORDER BY created_at DESC,id DESC", {}) +
                 raw("SELECT id,date,timezone,language,model,markdown,sources,created_at,updated_at FROM recaps "
                     "ORDER BY date DESC,updated_at DESC,id DESC",
                     {});
        sqlite3_exec(shared().raw, "COMMIT", nullptr, nullptr, nullptr);
        return n;
    });
}
// Shown in milliseconds, as a full export takes far longer than one page.
BENCHMARK(ExportData)->Unit(benchmark::kMillisecond);
BENCHMARK(RawExportData)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrick::bench

// Defines main, so it has to stand outside the namespaces. The benchmarks above register
// themselves before main runs.
BENCHMARK_MAIN();
