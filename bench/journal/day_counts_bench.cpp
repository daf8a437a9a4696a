// day_counts_bench DB: the strip's count read (53 weeks of days in Europe/Berlin) beside the exact
// count without the slot table (every entry of the window read and placed in its day), and what the
// log's triggers add to a recorder's insert, update and delete. DB gains the kept tables when it has
// none (their fill is timed): give it a copy of a fixture made by make-fixture.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "journal/location.h"
#include "journal/store.h"

namespace tavrick::bench {
namespace {

using journal::DayFilter;

std::string gPath;
std::unique_ptr<journal::Store> gStore;
sqlite3* gRaw = nullptr;
std::string gCommonTag, gRareTag;
const core::CivilDate kFirst{2025, 12, 9};  // 371 days up to the fixture's last day, 2026-12-14
constexpr int kDays = 371;

journal::Zone zone() { return *journal::Location("Europe/Berlin"); }

std::string firstText(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(gRaw, sql, -1, &st, nullptr);
    std::string out = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    return out;
}

DayFilter filterOf(int64_t which) {
    switch (which) {
        case 1: return {"decision", "", false};
        case 2: return {"", gCommonTag, false};
        case 3: return {"", gRareTag, false};
        case 4: return {"", "", true};
        case 5: return {"decision", gCommonTag, false};
        default: return {};
    }
}

const char* filterName(int64_t which) {
    static const char* names[] = {"all", "kind", "common tag", "rare tag", "untagged", "kind and tag"};
    return names[which];
}

void BM_DayCounts(benchmark::State& state) {
    auto z = zone();
    auto f = filterOf(state.range(0));
    int64_t sum = 0;
    for (auto _ : state) {
        auto c = gStore->DayCounts(z, kFirst, kDays, f);
        sum = 0;
        for (auto n : *c) sum += n;
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(std::string(filterName(state.range(0))) + ", " + std::to_string(sum) + " entries");
}

// The exact count without slots: every entry of the window, read through the time index and placed
// in its day by the day edges' texts.
void BM_EveryEntryOfTheWindow(benchmark::State& state) {
    auto z = zone();
    auto f = filterOf(state.range(0));
    std::vector<std::string> edges;
    core::CivilDate d = kFirst;
    for (int i = 0; i <= kDays; ++i, d = core::nextDay(d)) edges.push_back(core::formatEntryInstant(z.startOfDay(d)));
    std::string sql = "SELECT occurred_at FROM entries WHERE occurred_at>=?1 AND occurred_at<?2";
    if (!f.Kind.empty()) sql += " AND kind=?3";
    if (f.Untagged) sql += " AND json_array_length(tags)=0";
    if (!f.Tag.empty()) sql += " AND EXISTS (SELECT 1 FROM json_each(entries.tags) WHERE value=?4)";
    int64_t sum = 0;
    for (auto _ : state) {
        std::vector<int64_t> counts(kDays, 0);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(gRaw, sql.c_str(), -1, &st, nullptr);
        sqlite3_bind_text(st, 1, edges.front().c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, edges.back().c_str(), -1, SQLITE_STATIC);
        if (!f.Kind.empty()) sqlite3_bind_text(st, 3, f.Kind.c_str(), -1, SQLITE_STATIC);
        if (!f.Tag.empty()) sqlite3_bind_text(st, 4, f.Tag.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string_view at(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            auto it = std::upper_bound(edges.begin(), edges.end(), at,
                                       [](std::string_view a, const std::string& b) { return a < b; });
            ++counts[static_cast<std::size_t>(it - edges.begin() - 1)];
        }
        sqlite3_finalize(st);
        sum = 0;
        for (auto n : counts) sum += n;
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(std::string(filterName(state.range(0))) + ", " + std::to_string(sum) + " entries");
}

// A recorder's writes of one entry (insert, tag update, delete) inside a transaction that is rolled
// back, with the log's triggers (range 1) and with them dropped inside the same transaction (range 0):
// the difference is the triggers' own cost per write, without the commit's fsync.
void BM_RecorderWrites(benchmark::State& state) {
    sqlite3_exec(gRaw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (state.range(0) == 0) {
        sqlite3_exec(gRaw,
                     "DROP TRIGGER entry_changes_insert; DROP TRIGGER entry_changes_update; DROP TRIGGER entry_changes_delete",
                     nullptr, nullptr, nullptr);
    }
    sqlite3_stmt *ins = nullptr, *upd = nullptr, *del = nullptr;
    sqlite3_prepare_v2(gRaw,
                       "INSERT INTO entries (id,occurred_at,timezone,project,tags,kind,summary) "
                       "VALUES (?1,'2026-12-14T10:00:00.000000000Z','Europe/Berlin','/src/app','[\"api\",\"git\"]','commit','x')",
                       -1, &ins, nullptr);
    sqlite3_prepare_v2(gRaw, "UPDATE entries SET tags='[\"api\",\"docs\"]' WHERE id=?1", -1, &upd, nullptr);
    sqlite3_prepare_v2(gRaw, "DELETE FROM entries WHERE id=?1", -1, &del, nullptr);
    int64_t n = 0;
    for (auto _ : state) {
        std::string id = "bench-" + std::to_string(n++);
        for (sqlite3_stmt* st : {ins, upd, del}) {
            sqlite3_reset(st);
            sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(gRaw));
        }
    }
    for (sqlite3_stmt* st : {ins, upd, del}) sqlite3_finalize(st);
    sqlite3_exec(gRaw, "ROLLBACK", nullptr, nullptr, nullptr);
    state.SetLabel(state.range(0) ? "insert + update + delete, with the log's triggers" : "the same without them");
}

BENCHMARK(BM_DayCounts)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryEntryOfTheWindow)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecorderWrites)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrick::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: day_counts_bench DB [benchmark options]\n");
        return 2;
    }
    using namespace tavrick;
    bench::gPath = argv[1];
    auto t0 = std::chrono::steady_clock::now();
    auto s = journal::Store::Open(bench::gPath);
    if (!s) {
        std::fprintf(stderr, "open: %s\n", s.error().message().c_str());
        return 1;
    }
    // Open adds the tables empty; the fill (the app's tag worker does it in the background) runs here.
    for (;;) {
        auto more = (*s)->FoldStep();
        if (!more) {
            std::fprintf(stderr, "fill: %s\n", more.error().message().c_str());
            return 1;
        }
        if (!*more) break;
    }
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("Open and the fill of the kept tables when the database has none: %.0f ms\n", ms);
    bench::gStore = std::move(*s);
    sqlite3_open(bench::gPath.c_str(), &bench::gRaw);
    sqlite3_exec(bench::gRaw, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr);
    bench::gCommonTag = bench::firstText("SELECT tag FROM entry_slots WHERE sel=2 GROUP BY tag ORDER BY SUM(n) DESC LIMIT 1");
    bench::gRareTag = bench::firstText("SELECT tag FROM entry_slots WHERE sel=2 GROUP BY tag ORDER BY SUM(n) ASC LIMIT 1");
    std::printf("slot rows: %s; tags: common %s, rare %s\n", bench::firstText("SELECT COUNT(*) FROM entry_slots").c_str(),
                bench::gCommonTag.c_str(), bench::gRareTag.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::gStore.reset();
    sqlite3_close(bench::gRaw);
    return 0;
}
