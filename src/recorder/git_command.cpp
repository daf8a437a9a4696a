// tavrick git install|uninstall|status|import|hook: commits recorded from git.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "core/clock.h"
#include "core/files.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "journal/location.h"
#include "journal/store.h"
#include "recorder/commands.h"
#include "recorder/entry_zone.h"
#include "recorder/git_commits.h"
#include "recorder/git_hook_run.h"
#include "recorder/git_hooks.h"
#include "recorder/git_pending.h"
#include "recorder/git_record.h"
#include "recorder/git_repo.h"
#include "recorder/git_run.h"

namespace tavrick::recorder {
namespace {

using core::Error;
using core::Result;

// The database the hooks write to: the -db given now, made absolute (hooks run elsewhere), else
// none, so that they follow $TAVRICK_DB and the default as the app does.
Result<std::string> hookDatabase(const std::string& dbOption) {
    if (dbOption.empty()) return std::string();
    return core::absolutePath(dbOption);
}

int install(const Options& opts, const std::string& db) {
    auto repo = openRepo(opts.last("repo", "."));
    if (!repo) return fail(kExitUsage, repo.error().message());
    auto dbPath = hookDatabase(db);
    if (!dbPath) return fail(kExitUsage, dbPath.error().message());
    // The hooks call this tavrick whatever PATH git runs them with; without the launcher they run
    // tavrick itself, only slower.
    std::string self = selfPath();
    std::string command = hookCommand(companionProgram(kHookLauncherName), self, *dbPath);
    if (hooksVersioned(*repo)) {
        std::cerr << "tavrick: core.hooksPath points to " << repo->hooksDir
                  << " inside the work tree, whose files are under version control; nothing was changed.\n"
                  << "Add this line to the post-commit and post-rewrite hooks of your hook manager:\n"
                  << "    " << hookManagerLine(command) << '\n';
        return kExitUsage;
    }
    std::vector<std::string> changed;
    auto st = installHooks(*repo, command, changed);
    if (!st) return fail(kExitUsage, st.error().message());
    for (const auto& path : changed) std::cout << "installed " << path << '\n';
    if (changed.empty()) std::cout << "already installed in " << repo->hooksDir << '\n';
    if (!repo->hooksPath.empty()) {
        std::cout << "note: core.hooksPath is set; every repository using " << repo->hooksDir
                  << " now records its commits\n";
    }
    if (authorEmails(*repo).empty()) {
        std::cout << "note: no user.email is set, so no commit counts as yours yet (git config user.email)\n";
    }
    return kExitOK;
}

int uninstall(const Options& opts) {
    auto repo = openRepo(opts.last("repo", "."));
    if (!repo) return fail(kExitUsage, repo.error().message());
    std::vector<std::string> changed;
    auto st = uninstallHooks(*repo, changed);
    if (!st) return fail(kExitDatabase, st.error().message());
    for (const auto& path : changed) std::cout << "removed the tavrick block from " << path << '\n';
    if (changed.empty()) std::cout << "not installed in " << repo->hooksDir << '\n';
    return kExitOK;
}

// The number of the project's commit entries; 0 when the database does not exist yet.
Result<long long> recordedCount(const std::string& dbPath, const std::string& project) {
    if (::access(dbPath.c_str(), F_OK) != 0) return 0LL;
    auto store = journal::Store::OpenReadOnly(dbPath);
    if (!store) return store.error();
    long long n = 0;
    auto st = (*store)->withConnection([&](journal::sqlite::Conn& c) -> core::Status {
        auto entries = journal::gitEntries(c, project);
        if (!entries) return entries.error();
        n = static_cast<long long>(entries->size());
        return core::ok();
    });
    if (!st) return st.error();
    return n;
}

int status(const Options& opts, const std::string& db) {
    auto repo = openRepo(opts.last("repo", "."));
    if (!repo) return fail(kExitUsage, repo.error().message());
    auto states = hookStates(*repo);
    int installed = 0;
    for (const auto& s : states) installed += s.installed ? 1 : 0;
    std::string capture = installed == 0 ? "off" : installed == static_cast<int>(states.size()) ? "on" : "partly on";
    std::cout << "repository: " << repo->top << '\n';
    if (repo->project != repo->top) std::cout << "project: " << repo->project << '\n';
    std::cout << "capture: " << capture << '\n';
    std::cout << "hooks: " << repo->hooksDir << (repo->hooksPath.empty() ? "" : " (core.hooksPath)") << '\n';
    for (const auto& s : states) {
        std::cout << "  " << s.name << ": "
                  << (s.installed ? "installed" : s.exists ? "not installed (another hook is there)" : "not installed")
                  << '\n';
    }
    if (installed == 0 && hooksVersioned(*repo)) {
        std::cout << "  (a hook manager's folder in the work tree: see tavrick git install)\n";
    }
    auto path = databasePath(opts.last("db", db));
    if (!path) return fail(kExitDatabase, path.error().message());
    auto n = recordedCount(*path, repo->project);
    if (!n) return fail(kExitDatabase, n.error().message());
    std::cout << "journal: " << *n << " commit" << (*n == 1 ? "" : "s") << " recorded in " << *path << '\n';
    return kExitOK;
}

// The first instant of a day given as YYYY-MM-DD, in the zone of the journal's days.
Result<int64_t> dayStart(const journal::Zone& zone, const std::string& text, bool nextDay) {
    auto d = core::parseDate(text);
    if (!d) return Error::wrap("date must be YYYY-MM-DD", d.error());
    auto t = zone.startOfDay(nextDay ? core::nextDay(*d) : *d);
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// An instant as git reads a date whatever its year ("@N" is read as seconds only from 100000000 on,
// 1973-03-03; before that it means now).
std::string gitDate(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm utc {};
    char text[40] = "";
    if (::gmtime_r(&tt, &utc)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

// An import touches some 20 MiB of fresh memory (SQLite's page cache above all). On a virtual
// machine each first touch of a 4 KiB page can trap to the hypervisor, which cost as much as the
// inserts themselves: the heap grows in large steps backed by huge pages where the system offers them.
void growHeapInHugePages() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kStep = 32u << 20, kHuge = 2u << 20;
    ::mallopt(M_TOP_PAD, static_cast<int>(kStep));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kStep));
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kStep));
    // The growth is what the break moved by; with another allocator it does not move.
    auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    void* probe = std::malloc(kHuge);  // more than the heap holds yet: it grows by a step
    auto from = (before + kHuge - 1) & ~(kHuge - 1);
    auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHuge - 1);
    auto at = reinterpret_cast<std::uintptr_t>(probe);
    if (to > from && at < to) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    std::free(probe);
#endif
}

int import(const Options& opts, const std::string& db) {
    growHeapInHugePages();
    auto zone = journal::Location("");
    if (!zone) return fail(kExitUsage, zone.error().message());
    // Default: the last 90 days, today included.
    auto today = zone->local(core::now()).date;
    std::string since = opts.last("since");
    int64_t from = 0, until = INT64_MAX;
    if (since.empty()) {
        auto t = zone->startOfDay(today) - std::chrono::hours(24 * 89);
        from = std::chrono::duration_cast<std::chrono::seconds>(zone->startOfDay(zone->local(t).date).time_since_epoch()).count();
    } else {
        auto s = dayStart(*zone, since, false);
        if (!s) return fail(kExitUsage, "--since: " + s.error().message());
        from = *s;
    }
    if (opts.has("until")) {
        auto u = dayStart(*zone, opts.last("until"), true);
        if (!u) return fail(kExitUsage, "--until: " + u.error().message());
        until = *u;
    }
    if (from >= until) return fail(kExitUsage, "since must not be after until");

    std::vector<GitRepo> repos;
    std::vector<std::string> dirs = opts.all("repo");
    if (dirs.empty()) dirs.push_back(".");
    for (const auto& dir : dirs) {
        auto repo = openRepo(dir);
        if (!repo) return fail(kExitUsage, repo.error().message());
        // Every repository is checked before the first is written to.
        if (authorEmails(*repo).empty()) {
            return fail(kExitUsage, repo->top + ": no user.email is set, so no commit counts as yours (git config user.email)");
        }
        repos.push_back(std::move(*repo));
    }
    auto entryZone = zoneText("", core::now());
    if (!entryZone) return fail(kExitUsage, entryZone.error().message());
    auto path = databasePath(opts.last("db", db));
    if (!path) return fail(kExitDatabase, path.error().message());
    auto store = journal::Store::Open(*path);
    if (!store) return fail(kExitDatabase, store.error().message());

    bool tty = ::isatty(2) != 0;
    for (const auto& repo : repos) {
        const auto* emails = &authorEmails(repo);
        // Rewrites a hook could not apply come first, so that their new commits find their entries.
        RecordCounts rewritten;
        auto replayed = applyQueuedRewrites(repo.commonDir, [&](const RewritePairs& pairs) -> core::Status {
            auto done = applyRewrites(**store, repo, pairs, *emails, *entryZone);
            if (!done) return done.error();
            rewritten = *done;
            return core::ok();
        });
        if (!replayed) return fail(kExitDatabase, replayed.error().message());
        for (const auto& note : recordNotes(rewritten)) std::cerr << "tavrick: " << repo.top << ": " << note << '\n';
        if (rewritten.updated + rewritten.removed + rewritten.recorded > 0) {
            std::cout << repo.top << ": applied rewrites the hooks had missed: " << rewritten.updated << " moved, "
                      << rewritten.removed << " removed, " << rewritten.recorded << " recorded\n";
        }
        // git's --since reads committer times, which are never before author times: it only narrows
        // the walk; the author time decides below.
        std::vector<std::string> args{"log", "-z", "--no-merges", kCommitEncoding, kCommitFormat};
        if (from > 0) args.push_back("--since=" + gitDate(from));
        if (opts.has("all-branches")) {
            args.insert(args.end(), {"--branches", "HEAD"});
        } else {
            args.push_back("HEAD");
        }
        // Commits are stored as git prints them, so git's walk and the writes overlap.
        auto feed = [&](const std::function<core::Status(Commit&&)>& each) -> core::Status {
            auto mine = [&](Commit&& c) {
                if (c.authorTime < from || c.authorTime >= until || !isAuthor(*emails, c.email)) return core::ok();
                return each(std::move(c));
            };
            CommitReader reader;
            auto out = runGitStream(repo.top, args, [&](std::string_view piece) { return reader.feed(piece, mine); });
            if (!out) return out.error();
            if (out->status != 0) {
                // An empty repository has no history yet; any other failure is one.
                auto head = runGitRaw(repo.top, {"rev-parse", "--verify", "-q", "HEAD"});
                if (!head) return head.error();
                if (head->status == 0) {
                    return Error("git log: " + std::string(core::trimSpace(out->err.substr(0, out->err.find('\n')))));
                }
                return core::ok();
            }
            return reader.finish(mine);
        };
        std::function<void(int64_t, int64_t)> progress;
        bool shown = false;
        if (tty) {
            progress = [&](int64_t done, int64_t total) {
                if (done < 1000 && !shown) return;
                shown = true;
                std::fprintf(stderr, "\r%s: %lld commits", repo.top.c_str(), static_cast<long long>(done));
                if (done == total) std::fputc('\n', stderr);
            };
        }
        auto counts = recordLog(**store, repo, feed, *entryZone, progress);
        if (!counts) return fail(kExitDatabase, counts.error().message());
        for (const auto& note : recordNotes(*counts)) std::cerr << "tavrick: " << repo.top << ": " << note << '\n';
        std::cout << repo.top << ": recorded " << counts->recorded << " commit" << (counts->recorded == 1 ? "" : "s")
                  << ", skipped " << counts->skipped << " already in the journal\n";
    }
    if (auto closed = (*store)->Close(); !closed) return fail(kExitDatabase, closed.error().message());
    return kExitOK;
}

}  // namespace

int runGitCommand(const std::vector<std::string>& args, const std::string& dbOption) {
    std::string sub = args.empty() ? "" : args.front();
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (sub == "hook") return runGitHook(rest, dbOption);
    if (sub.empty()) return fail(kExitUsage, "missing git command: install, uninstall, status or import");
    if (sub == "-h" || sub == "--help" || sub == "-help" || sub == "help") {
        std::cout << kGitUsage;
        return kExitOK;
    }
    std::vector<OptionSpec> specs{{"repo"}, {"db"}};
    if (sub == "import") specs.insert(specs.end(), {{"since"}, {"until"}, {"all-branches", false}});
    if (sub != "install" && sub != "uninstall" && sub != "status" && sub != "import") {
        return fail(kExitUsage, "unknown git command " + core::quote(sub) + " (install, uninstall, status, import)");
    }
    auto parsed = parseOptions(rest, specs);
    if (!parsed) return fail(kExitUsage, parsed.error().message() + " (see tavrick git --help)");
    if (parsed->help) {
        std::cout << kGitUsage;
        return kExitOK;
    }
    if (!parsed->positional.empty()) {
        return fail(kExitUsage, "git " + sub + " takes no arguments, got " + core::quote(parsed->positional.front()));
    }
    std::string db = parsed->last("db", dbOption);
    if (sub == "install") return install(*parsed, db);
    if (sub == "uninstall") return uninstall(*parsed);
    if (sub == "status") return status(*parsed, db);
    return import(*parsed, db);
}

}  // namespace tavrick::recorder
