// What the kept tables (kept_tables.h) cost and give, on copies of a make-fixture database made before
// them, in one run:
//
//     kept_bench SRC.db WORKDIR [BATCH]
//
// - the first Store::Open of the copy (adds the tables and the log, counts nothing): time to return;
// - the fill by a background reader (Store::FoldStep on a read-only store, as the app's tag worker runs
//   it): total time, steps, the longest step (the longest the write lock is held), and meanwhile the
//   slowest of the recorder's one-entry writes made every 100 ms (each in its own transaction);
// - the file's size before and after;
// - a recorder batch of BATCH entries (default 10,000) in one transaction, CPU per entry, on the file
//   without the triggers (a second copy, the schema before) and with them (by the store's connection,
//   and by an older program's), alternating, three each; then the fold of the batches by a reader;
// - the reads a window makes at start-up (tag counts, a year of day counts, a word search, a search
//   that matches nothing) on a fresh read-only store, then again after one recorder write: with the
//   kept tables, and on the copy without them (the scans of today).
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "journal/location.h"
#include "journal/store.h"

namespace {

using namespace tavrick;
using Clock = std::chrono::steady_clock;

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double sinceMs(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double sizeMiB(const std::string& path) {
    double total = 0;
    for (const char* suffix : {"", "-wal"}) {
        struct stat st{};
        if (::stat((path + suffix).c_str(), &st) == 0) total += static_cast<double>(st.st_size);
    }
    return total / (1024.0 * 1024.0);
}

journal::Entry entry(const std::string& prefix, int i) {
    journal::Entry e;
    e.ID = prefix + std::to_string(i);
    e.OccurredAt = "2026-06-01T00:00:00." + std::to_string(100000000 + i) + "Z";
    e.Timezone = "Europe/Berlin";
    e.Project = "/home/dev/src/tavrick";
    e.Kind = "commit";
    e.Tags = {"git", "api"};
    e.Summary = "Fix the fold of entry " + std::to_string(i);
    e.Details = "The old approach **did not scale** past a few thousand rows; measured at " + std::to_string(i) +
                ".\n\n- measured first\n- kept the API\n";
    e.EventKey = "git:" + prefix + std::to_string(i);
    return e;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

template <class T>
T must(core::Result<T> r) {
    if (!r) fail(r.error().message());
    return std::move(*r);
}

void must(core::Status st) {
    if (!st) fail(st.error().message());
}

// Any result whose value is not needed.
template <class R>
void check(const R& r) {
    if (!r) fail(r.error().message());
}

// A batch of n entries in one transaction on db; CPU ms.
double batch(journal::sqlite::Conn& db, const std::string& prefix, int n) {
    const double c = cpuMs();
    journal::sqlite::Transaction tx(db);
    must(tx.begin(true));
    journal::EntryInserter ins(db);
    for (int i = 0; i < n; ++i) check(ins.insert(entry(prefix, i)));
    must(tx.commit());
    return cpuMs() - c;
}

journal::EntryFilter search(const std::string& q) {
    journal::EntryFilter f;
    f.Query = q;
    f.Limit = 100;
    return f;
}

// The reads a window makes at start-up, each timed.
void reads(journal::Store& s, const char* label) {
    auto zone = must(journal::Location("Europe/Berlin"));
    struct Read {
        const char* name;
        std::function<void()> run;
    } list[] = {
        {"tag counts", [&] { check(s.TagCounts(false, "")); }},
        {"371 day counts", [&] { check(s.DayCounts(zone, {2025, 6, 1}, 371, {})); }},
        {"search \"limit\"", [&] { check(s.List(search("limit"))); }},
        {"search \"qxzvy\"", [&] { check(s.List(search("qxzvy"))); }},
    };
    std::printf("  %s:", label);
    for (const auto& r : list) {
        const auto t = Clock::now();
        r.run();
        std::printf(" %s %.1f ms;", r.name, sinceMs(t));
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kept_bench SRC.db WORKDIR [BATCH]\n");
        return 2;
    }
    const std::string src = argv[1], dir = argv[2];
    const int n = argc > 3 ? std::atoi(argv[3]) : 10000;
    const std::string with = dir + "/with.db", without = dir + "/without.db";
    std::filesystem::create_directories(dir);
    for (const auto& p : {with, without}) {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(p + suffix);
        std::filesystem::copy_file(src, p);
    }
    std::printf("file: %.1f MiB\n", sizeMiB(with));

    auto t = Clock::now();
    auto store = must(journal::Store::Open(with));
    std::printf("first Store::Open: %.1f ms to return\n", sinceMs(t));
    std::fflush(stdout);

    // The fill, by a reader's store, with the recorder writing beside it.
    {
        auto reader = must(journal::Store::OpenReadOnly(with));
        std::atomic<bool> filled{false};
        std::vector<double> writes;
        std::thread recorder([&] {
            journal::sqlite::Conn db;
            must(db.open(with));
            must(db.exec("PRAGMA busy_timeout=5000"));
            for (int i = 0; !filled; ++i) {
                const auto w = Clock::now();
                journal::sqlite::Transaction tx(db);
                must(tx.begin(true));
                check(journal::insertEntry(db, entry("during-fill-", i)));
                must(tx.commit());
                writes.push_back(sinceMs(w));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::vector<double> steps;
        t = Clock::now();
        for (bool more = true; more;) {
            const auto s = Clock::now();
            more = must(reader->FoldStep());
            steps.push_back(sinceMs(s));
            // Paced as the app's tending reader is: a rest as long as the step, 50 ms at least.
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::max(steps.back(), 50.0)));
        }
        const double total = sinceMs(t);
        filled = true;
        recorder.join();
        std::printf("fill: %.0f ms, %zu steps, step median %.1f ms, longest %.1f ms; %zu recorder writes meanwhile, "
                    "median %.1f ms, slowest %.1f ms\n",
                    total, steps.size(), median(steps), *std::max_element(steps.begin(), steps.end()), writes.size(),
                    writes.empty() ? 0.0 : median(writes),
                    writes.empty() ? 0.0 : *std::max_element(writes.begin(), writes.end()));
        std::fflush(stdout);
    }
    must(store->withConnection([](journal::sqlite::Conn& db) { return db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); }));
    std::printf("file with the kept tables, filled: %.1f MiB\n", sizeMiB(with));

    // The recorder's batch, alternating between the file without triggers and the one with them.
    {
        journal::sqlite::Conn plain, older;
        must(plain.open(without));
        must(plain.exec("PRAGMA busy_timeout=5000"));
        // An older program writing the file with the log: its connection keeps temporary files on disk.
        must(older.open(with));
        must(older.exec("PRAGMA busy_timeout=5000"));
        std::vector<double> before, after, old;
        for (int round = 0; round < 3; ++round) {
            const std::string prefix = "batch" + std::to_string(round) + "-";
            before.push_back(batch(plain, prefix, n) * 1e3 / n);
            must(store->withConnection([&](journal::sqlite::Conn& db) {
                after.push_back(batch(db, prefix, n) * 1e3 / n);
                return core::ok();
            }));
            old.push_back(batch(older, "older-" + prefix, n) * 1e3 / n);
            // The next read folds the batch (the app's tag worker would).
            t = Clock::now();
            auto reader = must(journal::Store::OpenReadOnly(with));
            int steps = 0;
            while (must(reader->FoldStep())) ++steps;
            std::printf("  round %d: %.1f us an entry without the log, %.1f us with it (%.1f us by an older program);"
                        " the fold of both batches %.0f ms (%d steps)\n",
                        round, before.back(), after.back(), old.back(), sinceMs(t), steps + 1);
            std::fflush(stdout);
        }
        std::printf("batch of %d in one transaction: median %.1f us CPU an entry without the log, %.1f us with it "
                    "(+%.1f us), %.1f us by an older program\n",
                    n, median(before), median(after), median(after) - median(before), median(old));
    }

    // The window's reads: a fresh reader at start-up, then after one recorder write.
    for (const auto& [path, label] : {std::pair{with, "with the kept tables"}, std::pair{without, "scans (before)"}}) {
        std::printf("%s:\n", label);
        auto reader = must(journal::Store::OpenReadOnly(path));
        reads(*reader, "start-up");
        journal::sqlite::Conn rec;
        must(rec.open(path));
        must(rec.exec("PRAGMA busy_timeout=5000"));
        check(journal::insertEntry(rec, entry("one-more-", 0)));
        reads(*reader, "after a recorder write");
        reads(*reader, "again, unchanged");
    }
    return 0;
}
