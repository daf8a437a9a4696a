// Start-up: from process start to the main window's first completed render, on a database of
// 100,000 entries. Each iteration starts this program again in child mode, which does what
// tavrick-gui does (open the store, Run) and reports the first render through a pipe.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <QCoreApplication>

#include "bench/gui/journal_data.h"
#include "gui/shell/desktop.h"
#include "journal/store.h"

namespace {

// Both are set in main before the benchmarks run. The exec'd child starts with fresh globals, so
// it gets the database path through its arguments instead.
std::string self;
std::string dbPath;

int child(const std::string& path, int fd) {
    auto store = tavrick::journal::Store::Open(path);
    if (!store) return 1;
    tavrick::gui::runOptions o;
    // The byte goes out before the loop is told to quit, so the parent's clock stops at the render
    // and not after teardown.
    o.firstRender = [fd] {
        (void)!write(fd, "r", 1);
        QCoreApplication::exit(0);
    };
    o.exitLoop = [] { QCoreApplication::exit(0); };
    int argc = 1;
    char name[] = "tavrick-gui";
    char* argv[] = {name, nullptr};
    auto st = tavrick::gui::Run(**store, argc, argv, std::move(o));
    (void)(*store)->Close();
    return st ? 0 : 1;
}

void BM_StartupToFirstRender(benchmark::State& state) {
    for (auto _ : state) {
        int p[2];
        if (pipe(p) != 0) state.SkipWithError("pipe");
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            // The write end stays open across execl under the same number, so passing that number
            // as text is enough for the child to find it.
            const std::string fd = std::to_string(p[1]);
            execl(self.c_str(), self.c_str(), "--child", dbPath.c_str(), fd.c_str(), nullptr);
            // Reached only when execl fails; the exit closes the pipe, and the parent's read
            // returns 0 instead of a byte.
            _exit(127);
        }
        // The parent must drop its own write end before reading, or a child that dies silently
        // would never produce end-of-file and read would block.
        close(p[1]);
        char c = 0;
        const bool ok = read(p[0], &c, 1) == 1;
        // Taken before waitpid, which leaves the child's store closing and exit out of the
        // measurement.
        const auto end = std::chrono::steady_clock::now();
        close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!ok) state.SkipWithError("the child did not render");
        // Manual time is in seconds: 0.25 here is reported as 250 ms.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_StartupToFirstRender)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Handled before benchmark::Initialize, so a child never runs benchmarks itself.
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], std::atoi(argv[3]));
    self = std::filesystem::canonical("/proc/self/exe").string();
    const auto dir = std::filesystem::temp_directory_path() / "tavrick-bench";
    std::filesystem::create_directories(dir);
    dbPath = (dir / "startup-100k.db").string();
    // An existing fixture is reused as it stands, so only the first run pays for generating it.
    if (!std::filesystem::exists(dbPath)) {
        auto s = tavrick::journal::Store::Open(dbPath);
        if (!s) return 1;
        (void)(*s)->Close();
        if (auto err = tavrick::bench::generateEntries(dbPath, 100000); !err.empty()) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
    }
    // Children inherit this through execl; a platform chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
