// Sync through a folder at scale: a generated journal written out by one device and applied by an
// empty one, then ten new entries end to end, and the segments' bytes per row beside the JSON
// export's.
//
//     sync_bench WORKDIR [ENTRIES]      # default 100000 entries, 10000 todos, 30 recaps
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixture_data.h"
#include "journal/store.h"
#include "journal/sync.h"

namespace fs = std::filesystem;
using namespace tavrick;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds of this process so far: on a shared, loaded machine the wall time says little alone.
double cpu() {
    // RUSAGE_SELF adds up all threads of the process, so a CPU figure can exceed the wall time
    // beside it.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // User and system time come as whole seconds plus microseconds: 1 s 500000 us of user and 0 s
    // 250000 us of system time give 1.75.
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The sync tool: every file of from's view that to's view lacks.
void deliver(const fs::path& from, const fs::path& to) {
    for (const auto& f : fs::recursive_directory_iterator(from)) {
        if (!f.is_regular_file()) continue;
        fs::path target = to / fs::relative(f.path(), from);
        // Presence alone decides: a file already in to is neither compared nor overwritten, so a
        // repeated call copies just what has appeared in from since the last one.
        if (fs::exists(target)) continue;
        // copy_file does not create missing parent directories.
        fs::create_directories(target.parent_path());
        fs::copy_file(f.path(), target);
    }
}

uint64_t bytesIn(const fs::path& dir) {
    uint64_t n = 0;
    for (const auto& f : fs::recursive_directory_iterator(dir)) {
        if (f.is_regular_file()) n += f.file_size();
    }
    return n;
}

// Prints a failure under the name of its step and returns whether st is ok, so callers can branch
// on it.
bool check(const core::Status& st, const char* what) {
    if (!st) std::fprintf(stderr, "%s: %s\n", what, st.error().message().c_str());
    return st.ok();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sync_bench WORKDIR [ENTRIES]\n");
        return 2;
    }
    const fs::path work = argv[1];
    bench::FixtureSize size;
    if (argc > 2) size.entries = std::atoi(argv[2]);
    // Deletes WORKDIR with everything in it, so that nothing from an earlier run adds to the
    // figures; pass a directory that holds nothing else.
    fs::remove_all(work);
    fs::create_directories(work / "folder-a");
    fs::create_directories(work / "folder-b");
    const std::string dbA = (work / "a.db").string(), dbB = (work / "b.db").string();
    // The fixture fills a.db alone, before the stores are opened; b gets no rows, which makes it
    // the empty device. An empty string means success.
    if (auto err = bench::generateFixture(dbA, size); !err.empty()) {
        std::fprintf(stderr, "fixture: %s\n", err.c_str());
        return 1;
    }
    auto a = journal::Store::Open(dbA);
    auto b = journal::Store::Open(dbB);
    if (!a || !b) return 1;
    journal::Sync syncA(**a), syncB(**b);
    if (!check(syncA.SetFolder((work / "folder-a").string()), "folder a") ||
        !check(syncB.SetFolder((work / "folder-b").string()), "folder b")) {
        return 1;
    }

    auto t = Clock::now();
    double c = cpu();
    auto wrote = syncA.Run();
    const double writeSeconds = since(t), writeCPU = cpu() - c;
    // The comma operator prints the error through check, drops its result and exits with 1.
    if (!wrote) return check(wrote.error(), "write"), 1;
    // This copy falls between the two timed spans, as t and c are taken afresh below; the
    // incremental rounds do count theirs.
    deliver(work / "folder-a", work / "folder-b");
    t = Clock::now();
    c = cpu();
    int64_t progressCalls = 0;
    auto applied = syncB.Run([&](const char*, int64_t, int64_t) { ++progressCalls; });
    const double applySeconds = since(t), applyCPU = cpu() - c;
    if (!applied) return check(applied.error(), "apply"), 1;

    // Measured before the rounds below add entries, so the bytes match the rows the first Run
    // counted. Files are delivered from a to b only, so nothing b writes is included.
    const uint64_t segmentBytes = bytesIn(work / "folder-a");
    const std::string exportPath = (work / "export.json").string();
    if (!check((*a)->ExportJSON(exportPath), "export")) return 1;
    const uint64_t exportBytes = fs::file_size(exportPath);
    const int64_t rows = wrote->RowsWritten;

    // Ten new entries on a, then a's sync, the tool's copy and b's sync.
    double incremental = 1e9, incrementalCPU = 1e9;
    // The lowest of five rounds is kept, wall and CPU each on its own, so the two may come from
    // different rounds.
    for (int round = 0; round < 5; ++round) {
        auto st = (*a)->withConnection([&](journal::sqlite::Conn& db) -> core::Status {
            for (int i = 0; i < 10; ++i) {
                journal::Entry e;
                // The round in the ID keeps the entries distinct: BENCH0-0 to BENCH4-9, fifty in
                // all.
                e.ID = "BENCH" + std::to_string(round) + "-" + std::to_string(i);
                e.OccurredAt = "2026-12-15T10:00:00.000000000Z";
                e.Timezone = "UTC";
                e.Kind = "note";
                e.Summary = "ten new entries, round " + std::to_string(round);
                if (auto id = journal::insertEntry(db, e); !id) return id.error();
            }
            return core::ok();
        });
        if (!check(st, "insert")) return 1;
        // The inserts stay outside the clocks.
        t = Clock::now();
        c = cpu();
        auto r1 = syncA.Run();
        deliver(work / "folder-a", work / "folder-b");
        auto r2 = syncB.Run();
        incremental = std::min(incremental, since(t));
        incrementalCPU = std::min(incrementalCPU, cpu() - c);
        // b has to apply exactly this round's ten rows, or the run ends before a table is printed.
        // r2 is dereferenced only once both results are known to be good.
        if (!r1 || !r2 || r2->RowsApplied != 10) {
            std::fprintf(stderr, "incremental sync did not apply ten rows\n");
            return 1;
        }
    }

    std::printf("| figure | wall | CPU |\n|---|---|---|\n");
    std::printf("| rows (entries, todos, recaps) | %lld | |\n", static_cast<long long>(rows));
    std::printf("| segments | %lld | |\n", static_cast<long long>(wrote->SegmentsWritten));
    std::printf("| first sync, writing device: write every row | %.2f s | %.2f s |\n", writeSeconds, writeCPU);
    std::printf("| first sync, empty device: apply every row (%lld progress reports) | %.2f s | %.2f s |\n",
                static_cast<long long>(progressCalls), applySeconds, applyCPU);
    std::printf("| incremental sync of ten entries, end to end (best of 5) | %.1f ms | %.1f ms |\n", incremental * 1000,
                incrementalCPU * 1000);
    std::printf("| segment bytes per row | %.0f | |\n", double(segmentBytes) / double(rows));
    std::printf("| JSON export bytes per row | %.0f | |\n", double(exportBytes) / double(rows));
    std::printf("| segment bytes / export bytes | %.2f | |\n", double(segmentBytes) / double(exportBytes));
    return 0;
}
