// The export of a large database beside sqlite3's own JSON output of the same three tables, in the same
// run: wall time and peak memory (getrusage of a child process that does only that).
//
//     export_bench DB OUTDIR [RUNS]     # DB made by make-fixture; the outputs go into OUTDIR
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "journal/store.h"

namespace {

using Clock = std::chrono::steady_clock;

// A failed child still has its time and peak filled in; ok only adds a mark to its table row.
struct Run {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// The time covers fork, start-up and exit as well as the work. wait4 gives the usage of this one
// child, where RUSAGE_CHILDREN would give the largest of all children so far.
Run inChild(const std::function<int()>& body) {
    const auto start = Clock::now();
    pid_t pid = fork();
    // _exit drops the copy of the parent's stdio buffer, which may still hold the table header; a
    // plain exit would print it twice.
    if (pid == 0) _exit(body());
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Linux reports ru_maxrss in KiB, so 204800 becomes 200 MiB.
    r.peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: export_bench DB OUTDIR [RUNS]\n");
        return 2;
    }
    const std::string db = argv[1];
    const std::filesystem::path out = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    const std::string ours = (out / "export-bench.json").string();
    const std::string theirs = (out / "export-bench-sqlite3.json").string();

    std::printf(
        "| run | ExportJSON | peak | sqlite3 -json (3 tables) | peak | time ratio "
        "|\n|---|---|---|---|---|---|\n");
    for (int i = 0; i < runs; ++i) {
        std::filesystem::remove(ours);
        Run a = inChild([&] {
            auto store = tavrick::journal::Store::Open(db);
            if (!store) return 1;
            auto st = (*store)->ExportJSON(ours);
            if (!st) std::fprintf(stderr, "export: %s\n", st.error().message().c_str());
            return st ? 0 : 1;
        });
        Run b = inChild([&] {
            int fd = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) return 1;
            // The exec'd program inherits descriptor 1, so its JSON goes straight to the file
            // without passing through this process.
            dup2(fd, 1);
            execlp("sqlite3", "sqlite3", "-json", db.c_str(),
                   "SELECT * FROM entries; SELECT * FROM todos; SELECT * FROM recaps;", nullptr);
            // Reached only when exec fails, for example with no sqlite3 on the PATH; the nonzero
            // code marks the run as failed.
            return 127;
        });
        // A ratio above 1 means ExportJSON was slower: 3 s against 2 s prints 1.50.
        std::printf("| %d | %.2f s%s | %.0f MiB | %.2f s%s | %.0f MiB | %.2f |\n", i + 1, a.seconds,
                    a.ok ? "" : " (failed)", a.peakMiB, b.seconds, b.ok ? "" : " (failed)", b.peakMiB,
                    a.seconds / b.seconds);
        std::fflush(stdout);
    }
    // Both files are replaced in each run, so these are the sizes from the last one.
    std::printf("\nsizes: export %.0f MiB, sqlite3 %.0f MiB\n", std::filesystem::file_size(ours) / 1048576.0,
                std::filesystem::file_size(theirs) / 1048576.0);
    return 0;
}
