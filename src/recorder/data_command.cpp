// tavrick backup and tavrick export: the Settings page's data saves, for scripts and cron jobs. Both
// write a new file only (an existing name is refused and left untouched), owner-only.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "journal/store.h"
#include "recorder/commands.h"

namespace tavrick::recorder {

namespace {

struct Target {
    std::string path;  // absolute
    std::string db;
};

// The one PATH argument made absolute; an existing name is bad input. The store checks again as it
// writes, so a file appearing in between is still never overwritten.
int readTarget(const std::vector<std::string>& args, const std::string& dbOption, const char* command,
               const char* usage, Target& out, bool& done) {
    done = false;
    auto parsed = parseOptions(args, {{"db"}});
    if (!parsed) return fail(kExitUsage, parsed.error().message() + " (see tavrick " + command + " --help)");
    if (parsed->help) {
        std::cout << usage;
        done = true;
        return kExitOK;
    }
    if (parsed->positional.size() != 1) {
        return fail(kExitUsage, std::string(command) + " takes one PATH, the new file to write (see tavrick " +
                                    command + " --help)");
    }
    auto abs = core::absolutePath(parsed->positional.front());
    if (!abs) return fail(kExitUsage, abs.error().message());
    struct stat st {};
    if (::lstat(abs->c_str(), &st) == 0) {
        return fail(kExitUsage, core::quote(*abs) + " exists; " + command + " writes a new file only");
    }
    auto db = databasePath(parsed->last("db", dbOption));
    if (!db) return fail(kExitDatabase, db.error().message());
    out = {*abs, *db};
    return kExitOK;
}

}  // namespace

int runBackup(const std::vector<std::string>& args, const std::string& dbOption) {
    Target t;
    bool done = false;
    if (int status = readTarget(args, dbOption, "backup", kBackupUsage, t, done); status != kExitOK || done) return status;
    auto store = journal::Store::Open(t.db);
    if (!store) return fail(kExitDatabase, store.error().message());
    const bool terminal = ::isatty(STDERR_FILENO);
    if (terminal) std::cerr << "Backing up " << (*store)->Path() << " ..." << std::flush;
    auto st = (*store)->Backup(t.path);
    if (terminal) std::cerr << '\n';
    if (!st) return fail(kExitDatabase, st.error().message());
    std::cout << t.path << '\n';
    return kExitOK;
}

int runExport(const std::vector<std::string>& args, const std::string& dbOption) {
    Target t;
    bool done = false;
    if (int status = readTarget(args, dbOption, "export", kExportUsage, t, done); status != kExitOK || done) return status;
    auto store = journal::Store::Open(t.db);
    if (!store) return fail(kExitDatabase, store.error().message());
    const bool terminal = ::isatty(STDERR_FILENO);
    int lastPercent = -1;
    auto st = (*store)->ExportJSON(t.path, [&](int64_t rows, int64_t total) {
        if (!terminal) return;
        int percent = total > 0 ? int(rows * 100 / total) : 100;
        if (percent == lastPercent) return;
        lastPercent = percent;
        std::fprintf(stderr, "\rExporting: %lld of %lld rows (%d%%)", static_cast<long long>(rows),
                     static_cast<long long>(total), percent);
        std::fflush(stderr);
    });
    if (terminal && lastPercent >= 0) std::fputc('\n', stderr);
    if (!st) return fail(kExitDatabase, st.error().message());
    std::cout << t.path << '\n';
    return kExitOK;
}

}  // namespace tavrick::recorder
