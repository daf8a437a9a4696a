// Reads beside writers, and writers beside a fold.
//
// 1. A search and the counts while another connection holds the write lock and the log holds changes:
//    each read answers at once (from the index and the log, or by the scan) instead of waiting for the
//    lock. Beside it, the wait an earlier read's first step (BEGIN IMMEDIATE under the 5 s busy
//    time-out) took in the same state.
// 2. A recorder adding one entry every 100 ms (open the journal, insert, close, as `tavrick add` does)
//    beside the fold of a 100,000-row log with large details, by a tending reader (FoldStep, resting
//    as the app's reader does) and by reads: the slowest add, and the failed ones.
//
// kept_wait_bench WORKDIR [LOG_ROWS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journal/location.h"
#include "journal/store.h"

using namespace tavrick;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

journal::Entry entry(const std::string& id, int i, std::size_t detailBytes) {
    journal::Entry e;
    e.ID = id;
    char at[40];
    std::snprintf(at, sizeof at, "2025-%02d-%02dT%02d:%02d:00.000000000Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    e.OccurredAt = at;
    e.Timezone = "UTC";
    e.Kind = i % 3 ? "note" : "fix";
    e.Summary = (i % 501 == 7 ? "needle " : "hay ") + std::to_string(i);
    e.Details = std::string(detailBytes, "abcdefghij"[i % 10]) + " row " + std::to_string(i);
    e.Tags = {i % 2 ? "a" : "b"};
    return e;
}

void must(const core::Status& st, const char* what) {
    if (!st) {
        std::fprintf(stderr, "%s: %s\n", what, st.error().message().c_str());
        std::exit(1);
    }
}

// Rows in batches of one transaction each, through a store's connection (the log's triggers fire).
void addRows(journal::Store& s, const std::string& prefix, int from, int n, std::size_t small, std::size_t large,
             int largeEvery) {
    for (int at = from; at < from + n; at += 2000) {
        must(s.withConnection([&](journal::sqlite::Conn& c) -> core::Status {
                 if (auto st = c.exec("BEGIN"); !st) return st;
                 journal::EntryInserter ins(c);
                 for (int i = at; i < std::min(at + 2000, from + n); ++i) {
                     auto done = ins.insert(entry(prefix + std::to_string(i), i, i % largeEvery ? small : large));
                     if (!done) return done.error();
                 }
                 return c.exec("COMMIT");
             }),
             "insert");
    }
}

void readsBesideTheLock(const std::string& dir) {
    const std::string path = dir + "/locked.db";
    std::filesystem::remove(path);
    auto opened = journal::Store::Open(path);
    must(opened ? core::ok() : core::Status(opened.error()), "open");
    journal::Store& s = **opened;
    addRows(s, "r", 0, 20000, 200, 200, 1);
    while (*s.FoldStep()) {
    }
    auto zone = journal::Location("UTC");
    struct Read {
        const char* name;
        std::function<bool()> run;
    } reads[] = {
        {"search (List, 3+ characters)", [&] {
             journal::EntryFilter f;
             f.Query = "needle";
             return s.List(f).ok();
         }},
        {"TagCounts", [&] { return s.TagCounts(false, "").ok(); }},
        {"DayCounts (a year)", [&] { return s.DayCounts(*zone, {2025, 1, 1}, 365, {}).ok(); }},
    };
    std::printf("1. reads with 500 changes in the log, 20,000 rows\n");
    std::printf("%-30s %14s %14s\n", "read", "lock free", "lock held");
    int batch = 0;
    for (auto& r : reads) {
        double took[2];
        for (int held = 0; held < 2; ++held) {
            addRows(s, "w" + std::to_string(batch++) + "-", 0, 500, 200, 200, 1);  // changes waiting
            journal::sqlite::Conn other;
            must(other.open(path), "open other");
            if (held) must(other.exec("BEGIN IMMEDIATE"), "lock");
            const auto started = Clock::now();
            if (!r.run()) std::printf("  %s failed\n", r.name);
            took[held] = ms(Clock::now() - started);
            if (held) must(other.exec("COMMIT"), "unlock");
        }
        std::printf("%-30s %11.1f ms %11.1f ms\n", r.name, took[0], took[1]);
    }
    // What each read's first step waited before: the write lock under the busy time-out.
    journal::sqlite::Conn holder, waiter;
    must(holder.open(path), "open");
    must(waiter.open(path), "open");
    must(waiter.exec("PRAGMA busy_timeout=5000"), "timeout");
    must(holder.exec("BEGIN IMMEDIATE"), "lock");
    const auto started = Clock::now();
    (void)waiter.exec("BEGIN IMMEDIATE");
    std::printf("%-30s %14s %11.1f ms\n", "earlier first step (wait)", "", ms(Clock::now() - started));
    must(holder.exec("COMMIT"), "unlock");
}

void addsBesideAFold(const std::string& dir, int logRows) {
    const std::string path = dir + "/fold.db";
    std::filesystem::remove(path);
    {
        auto opened = journal::Store::Open(path);
        must(opened ? core::ok() : core::Status(opened.error()), "open");
        // Every 50th row with 160 KiB of details, the others 300 bytes: all of them in the log.
        addRows(**opened, "r", 0, logRows, 300, 160 * 1024, 50);
    }
    auto reader = journal::Store::OpenReadOnly(path);
    must(reader ? core::ok() : core::Status(reader.error()), "open reader");
    std::atomic<bool> done{false};
    const auto started = Clock::now();
    // The tending reader: a step, then rest as long (50 ms at least); a read now and then, which
    // folds on its own too.
    std::thread folder([&] {
        auto zone = journal::Location("UTC");
        for (int n = 0;; ++n) {
            const auto t = Clock::now();
            auto more = (*reader)->FoldStep();
            const auto took = Clock::now() - t;
            if (more && !*more) break;
            std::this_thread::sleep_for(std::max<Clock::duration>(took, std::chrono::milliseconds(50)));
            if (n % 5 == 0) (void)(*reader)->DayCounts(*zone, {2025, 1, 1}, 365, {});
        }
        done = true;
    });
    std::vector<double> adds;
    int failed = 0;
    for (int i = 0; !done; ++i) {
        const auto t = Clock::now();
        auto s = journal::Store::Open(path);
        core::Status st = s ? (*s)->withConnection([&](journal::sqlite::Conn& c) -> core::Status {
            auto id = journal::insertEntry(c, entry("add" + std::to_string(i), i, 100));
            return id ? core::ok() : core::Status(id.error());
        })
                            : core::Status(s.error());
        adds.push_back(ms(Clock::now() - t));
        if (!st) {
            ++failed;
            std::printf("  add failed: %s\n", st.error().message().c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    folder.join();
    const double fold = ms(Clock::now() - started);
    std::sort(adds.begin(), adds.end());
    std::printf("2. adds every 100 ms beside the fold of a %d-row log (every 50th row 160 KiB)\n", logRows);
    std::printf("   fold %.1f s; %zu adds, %d failed; median %.1f ms, 99th %.1f ms, slowest %.1f ms\n", fold / 1000,
                adds.size(), failed, adds[adds.size() / 2], adds[adds.size() * 99 / 100], adds.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kept_wait_bench WORKDIR [LOG_ROWS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    readsBesideTheLock(dir);
    addsBesideAFold(dir, argc > 2 ? std::atoi(argv[2]) : 100000);
    return 0;
}
