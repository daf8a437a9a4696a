// git capture's costs, each beside git itself in the same run:
//  - `tavrick git import` of a generated repository of N commits (default 10,000) against
//    `git log` of the same commits in the format import reads: wall time, CPU and peak memory
//    (getrusage of each child through wait4), and the peak of the memory of the import and its git
//    children together (sampled);
//  - with BENCH_SHARED=K, every K-th commit shares its author time with the one before (a series
//    applied at once, as `git am` leaves it), so that each could be a copy of the other;
//  - the background record of one more commit (the hook's worker, run in the foreground) into the
//    journal of the whole history, sharing its author time with one of it: CPU and memory;
//  - with BENCH_BEFORE=/path/to/an/older/tavrick, the import and the record of that build too, in turn
//    with this one;
//  - the time the hooks add to `git commit`: 20 commits in a repository with the hooks, 20 in one whose
//    hooks run tavrick itself instead of the launcher, and 20 in one without, in turn, median of each
//    (the background worker is waited for between commits, so it does not slow the next sample).
// Usage: [BENCH_SHARED=K] [BENCH_BEFORE=TAVRICK] git_capture_bench [COMMITS] [RUNS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0;  // user + system, the child's and its waited-for children's
    long maxRssKiB = 0;
    long groupPeakKiB = 0;  // the largest sum of the resident memory of the child's process group
};

// The resident memory of the processes of group pgid, summed (from /proc).
long groupRssKiB(pid_t pgid) {
    long total = 0;
    static const long pageKiB = ::sysconf(_SC_PAGESIZE) / 1024;
    for (const auto& d : fs::directory_iterator("/proc")) {
        const std::string name = d.path().filename();
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        std::ifstream stat(d.path() / "stat");
        std::string text;
        std::getline(stat, text);
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        // after ") ": state ppid pgrp ...
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp != pgid) continue;
        std::ifstream statm(d.path() / "statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        total += resident * pageKiB;
    }
    return total;
}

// Runs argv in dir with stdin from inPath ("" for /dev/null) and stdout to outPath ("" for /dev/null);
// sample: the memory of its process group is sampled every 2 ms.
Run run(const std::vector<std::string>& argv, const std::string& dir, const std::string& inPath = "",
        const std::string& outPath = "", bool sample = false) {
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    for (auto& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, inPath.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    Run r;
    pid_t pid = 0;
    auto start = Clock::now();
    int rc = ::posix_spawnp(&pid, args[0].c_str(), &fa, &attr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return r;
    int wstatus = 0;
    struct rusage ru {};
    if (sample) {
        while (::wait4(pid, &wstatus, WNOHANG, &ru) == 0) {
            r.groupPeakKiB = std::max(r.groupPeakKiB, groupRssKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } else {
        ::wait4(pid, &wstatus, 0, &ru);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.maxRssKiB = ru.ru_maxrss;
    auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    r.cpuSeconds = secs(ru.ru_utime) + secs(ru.ru_stime);
    return r;
}

void must(const Run& r, const char* what) {
    if (r.status != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", what, r.status);
        std::exit(1);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A fast-import stream of n commits by the user, one a minute ending an hour ago (shared > 1: every
// shared-th commit has the author time of the one before, as a series applied at once leaves them),
// each changing one of 200 files; one in three has a Conventional Commits scope, one in four a body.
void writeHistory(const std::string& path, int n, int shared) {
    std::ofstream out(path, std::ios::binary);
    long long end = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count() - 3600;
    long long start = end - 60LL * n;
    const char* scopes[] = {"api", "ui", "db", "auth", "build"};
    for (int i = 1; i <= n; ++i) {
        std::string msg = i % 3 == 0 ? std::string("feat(") + scopes[i % 5] + "): change number " + std::to_string(i)
                                     : "Change number " + std::to_string(i);
        if (i % 4 == 0) msg += "\n\nWhy: the reason for change " + std::to_string(i) + ".\nMore detail here.";
        msg += "\n";
        std::string content = "file content at change " + std::to_string(i) + "\n";
        long long t = start + 60LL * i;
        long long authored = shared > 1 && i % shared == 0 ? t - 60 : t;
        out << "commit refs/heads/main\nmark :" << i << "\n";
        out << "author Me <me@example.com> " << authored << " +0100\ncommitter Me <me@example.com> " << t
            << " +0100\n";
        out << "data " << msg.size() << "\n" << msg;
        if (i > 1) out << "from :" << i - 1 << "\n";
        out << "M 100644 inline src/file" << i % 200 << ".txt\ndata " << content.size() << "\n" << content << "\n";
    }
}

void waitHooks(const std::string& stateDir) {
    int fd = ::open((stateDir + "/tavrick/git-hook.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    int commits = argc > 1 ? std::atoi(argv[1]) : 10000;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string tmpl = (fs::temp_directory_path() / "tavrick-git-bench-XXXXXX").string();
    std::string root = ::mkdtemp(tmpl.data());
    // A private HOME: no global git configuration of whoever runs this.
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("TAVRICK_TIMEZONE", "UTC", 1);
    ::setenv("GIT_AUTHOR_NAME", "Me", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "me@example.com", 1);
    ::setenv("GIT_COMMITTER_NAME", "Me", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "me@example.com", 1);
    ::unsetenv("TAVRICK_DB");
    const std::string tavrick = TAVRICK_BIN;
    const int shared = std::getenv("BENCH_SHARED") ? std::atoi(std::getenv("BENCH_SHARED")) : 1;
    struct Build {
        std::string name, bin;
        std::vector<double> times, cpu;
        long rss = 0, groupPeak = 0;
        double again = 0;
        std::vector<double> recordCPU, recordWall;
        long recordPeak = 0;
    };
    auto build = [](std::string name, std::string bin) {
        Build b;
        b.name = std::move(name);
        b.bin = std::move(bin);
        return b;
    };
    std::vector<Build> builds{build("this build", tavrick)};
    if (const char* before = std::getenv("BENCH_BEFORE")) builds.insert(builds.begin(), build("before", before));

    // Import against git log, each build in turn.
    std::string repo = root + "/big";
    must(run({"git", "init", "-q", "-b", "main", repo}, root), "git init");
    must(run({"git", "config", "user.email", "me@example.com"}, repo), "git config");
    writeHistory(root + "/history.fi", commits, shared);
    must(run({"git", "fast-import", "--quiet"}, repo, root + "/history.fi"), "git fast-import");
    std::vector<double> logTimes, logCPU;
    long logRss = 0;
    std::string line;
    for (int i = 0; i < runs; ++i) {
        Run log = run({"git", "log", "-z", "--no-merges", "--encoding=UTF-8",
                       "--format=%H%x1f%P%x1f%ae%x1f%at%x1f%s%x1f%b", "HEAD"},
                      repo, "", root + "/log.out");
        must(log, "git log");
        logTimes.push_back(log.seconds);
        logCPU.push_back(log.cpuSeconds);
        logRss = std::max(logRss, log.maxRssKiB);
        for (std::size_t b = 0; b < builds.size(); ++b) {
            Build& one = builds[b];
            std::string db = root + "/import-" + std::to_string(b) + "-" + std::to_string(i) + ".db";
            // A journal that exists, as the user's does: making a database file is not the import's work.
            must(run({one.bin, "-db", db, "list"}, repo, "", root + "/list.out"), "tavrick list");
            Run imp = run({one.bin, "-db", db, "git", "import"}, repo, "", root + "/import.out", true);
            must(imp, "tavrick git import");
            one.times.push_back(imp.seconds);
            one.cpu.push_back(imp.cpuSeconds);
            one.rss = std::max(one.rss, imp.maxRssKiB);
            one.groupPeak = std::max(one.groupPeak, imp.groupPeakKiB);
            std::ifstream summary(root + "/import.out");
            std::getline(summary, line);
        }
    }
    // A second import of the same history: everything is already there.
    for (std::size_t b = 0; b < builds.size(); ++b) {
        Run again = run({builds[b].bin, "-db", root + "/import-" + std::to_string(b) + "-0.db", "git", "import"}, repo);
        must(again, "tavrick git import (again)");
        builds[b].again = again.seconds;
    }
    // The background record of one more commit into the journal of the whole history: the hook's
    // worker, run in the foreground so that its CPU (git's included) can be counted. The commit
    // shares its author time with a run of the history's, the worst case for telling copies apart.
    // An older build reads the commit from TAVRICK_GIT_HOOK_HEAD, this one from its queue.
    const long long firstAuthored = [&] {
        Run r = run({"git", "log", "--format=%at", "--reverse", "HEAD"}, repo, "", root + "/first.out");
        must(r, "git log");
        std::ifstream in(root + "/first.out");
        long long t = 0;
        in >> t;
        return t;
    }();
    for (int k = 0; k < 3; ++k) {
        for (std::size_t b = 0; b < builds.size(); ++b) {
            std::ofstream(repo + "/record.txt") << "record " << k << " " << b << "\n";
            must(run({"git", "add", "record.txt"}, repo), "git add");
            std::string date = "@" + std::to_string(firstAuthored + 60LL * (k + 1)) + " +0100";
            ::setenv("GIT_AUTHOR_DATE", date.c_str(), 1);
            must(run({"git", "commit", "-q", "-m", "record " + std::to_string(k)}, repo), "git commit");
            ::unsetenv("GIT_AUTHOR_DATE");
            must(run({"git", "rev-parse", "HEAD"}, repo, "", root + "/head.out"), "git rev-parse");
            std::string head;
            std::ifstream(root + "/head.out") >> head;
            std::string queue = root + "/record-queue";
            std::ofstream(queue, std::ios::trunc) << "post-commit\t" << head << "\n";
            ::setenv("TAVRICK_GIT_HOOK_HEAD", head.c_str(), 1);
            ::setenv("TAVRICK_GIT_HOOK_QUEUE", queue.c_str(), 1);
            std::string db = root + "/import-" + std::to_string(b) + "-0.db";
            Run rec = run({builds[b].bin, "-db", db, "git", "hook", "post-commit"}, repo, "", "", true);
            ::unsetenv("TAVRICK_GIT_HOOK_HEAD");
            ::unsetenv("TAVRICK_GIT_HOOK_QUEUE");
            must(rec, "tavrick git hook post-commit");
            builds[b].recordCPU.push_back(rec.cpuSeconds);
            builds[b].recordWall.push_back(rec.seconds);
            builds[b].recordPeak = std::max(builds[b].recordPeak, rec.groupPeakKiB);
        }
    }

    std::printf("import of %d commits%s, median of %d runs (%s)\n", commits,
                shared > 1 ? (", every " + std::to_string(shared) + "th sharing its author time").c_str() : "", runs,
                line.c_str());
    std::printf("  git log                %8.1f ms (CPU %6.1f ms)   peak %6.1f MiB\n", median(logTimes) * 1e3,
                median(logCPU) * 1e3, logRss / 1024.0);
    for (const auto& b : builds) {
        std::printf("  %-12s import %8.1f ms (CPU %6.1f ms)   peak %6.1f MiB, with git's %6.1f MiB   ratio %.2f "
                    "(CPU %.2f)   again %.1f ms\n",
                    b.name.c_str(), median(b.times) * 1e3, median(b.cpu) * 1e3, b.rss / 1024.0, b.groupPeak / 1024.0,
                    median(b.times) / median(logTimes), median(b.cpu) / median(logCPU), b.again * 1e3);
    }
    for (const auto& b : builds) {
        std::printf("  %-12s background record of one commit at %d entries, median of 3: CPU %.1f ms, wall %.1f ms, "
                    "peak with git's %.1f MiB\n",
                    b.name.c_str(), commits, median(b.recordCPU) * 1e3, median(b.recordWall) * 1e3,
                    b.recordPeak / 1024.0);
    }

    // The hooks' added commit time: through the launcher (as installed), through tavrick itself (as
    // an install before the launcher ran them), and without hooks.
    std::string with = root + "/with", direct = root + "/direct", without = root + "/without";
    const std::vector<std::string> repos{with, direct, without};
    for (const auto& r : repos) {
        must(run({"git", "init", "-q", "-b", "main", r}, root), "git init");
        must(run({"git", "config", "user.email", "me@example.com"}, r), "git config");
    }
    for (const auto& r : {with, direct}) {
        must(run({tavrick, "-db", root + "/hooks.db", "git", "install"}, r), "tavrick git install");
    }
    const std::string launcher = std::string("'") + TAVRICK_HOOK_BIN + "' ";
    for (const char* hook : {"post-commit", "post-rewrite"}) {
        std::string path = direct + "/.git/hooks/" + hook;
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        auto at = text.find(launcher);
        if (at == std::string::npos) {
            std::fprintf(stderr, "%s does not run %s\n", path.c_str(), launcher.c_str());
            return 1;
        }
        text.erase(at, launcher.size());
        std::ofstream(path, std::ios::trunc) << text;
    }
    std::map<std::string, std::vector<double>> times, cpu;
    for (int i = 0; i < 21; ++i) {  // the first round warms the caches and is not counted
        for (const auto& r : repos) {
            std::ofstream(r + "/file.txt") << "change " << i << "\n";
            must(run({"git", "add", "file.txt"}, r), "git add");
            Run c = run({"git", "commit", "-q", "-m", "feat(bench): change " + std::to_string(i)}, r);
            must(c, "git commit");
            if (i > 0) {
                times[r].push_back(c.seconds);
                cpu[r].push_back(c.cpuSeconds);
            }
            waitHooks(root + "/state");
        }
    }
    double w = median(times[with]), d = median(times[direct]), wo = median(times[without]);
    std::printf("git commit, median of 20: with hooks %.1f ms (tavrick run directly %.1f ms), without %.1f ms, "
                "added %.1f ms (directly %.1f ms)\n",
                w * 1e3, d * 1e3, wo * 1e3, (w - wo) * 1e3, (d - wo) * 1e3);
    // The CPU of the commit and what it waited for: the hook and its synchronous part, not the
    // detached worker, which no one waits for.
    double wc = median(cpu[with]), dc = median(cpu[direct]), woc = median(cpu[without]);
    std::printf("  CPU: with hooks %.1f ms (directly %.1f ms), without %.1f ms, added %.1f ms (directly %.1f ms)\n",
                wc * 1e3, dc * 1e3, woc * 1e3, (wc - woc) * 1e3, (dc - woc) * 1e3);
    Run listed = run({tavrick, "-db", root + "/hooks.db", "git", "status"}, with, "", root + "/status.out");
    must(listed, "tavrick git status");
    std::ifstream status(root + "/status.out");
    while (std::getline(status, line)) {
        if (line.rfind("journal:", 0) == 0) std::printf("  (%s)\n", line.c_str());
    }
    if (!std::getenv("BENCH_KEEP")) fs::remove_all(root);
    return 0;
}
