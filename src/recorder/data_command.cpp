// tavrick backup and tavrick export: the Settings page's data saves, for scripts and cron jobs. Both
// write a new file only (an existing name is refused and left untouched), owner-only; export - writes
// the document to standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "journal/store.h"
#include "recorder/commands.h"
#include "recorder/interrupt.h"

namespace tavrick::recorder {

namespace {

struct Target {
    std::string path;  // absolute; "-" for standard output
    std::string db;
};

// The one PATH argument made absolute. Everything wrong with it is bad input, found before the
// journal is opened: an existing name, a folder that is not there. The store checks again as it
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
    const std::string& given = parsed->positional.front();
    const bool toOutput = given == "-" && std::string_view(command) == "export";
    if (given == "-" && !toOutput) {
        return fail(kExitUsage, "backup writes a database file, not standard output; give its PATH");
    }
    if (toOutput) {
        out.path = "-";
    } else {
        auto abs = core::absolutePath(given);
        if (!abs) return fail(kExitUsage, abs.error().message());
        struct stat st {};
        if (::lstat(abs->c_str(), &st) == 0) {
            return fail(kExitUsage, core::quote(*abs) + " exists; " + command + " writes a new file only");
        }
        const std::string folder = abs->substr(0, std::max<std::size_t>(abs->rfind('/'), 1));
        if (::stat(folder.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return fail(kExitUsage, "folder " + core::quote(folder) + " does not exist");
            }
        } else if (!S_ISDIR(st.st_mode)) {
            return fail(kExitUsage, core::quote(folder) + " is not a folder");
        }
        out.path = *abs;
    }
    auto db = databasePath(parsed->last("db", dbOption));
    if (!db) return fail(kExitDatabase, db.error().message());
    if (auto there = journalExists(*db); !there) return fail(kExitDatabase, there.error().message());
    out.db = *db;
    return kExitOK;
}

// What a failed write says; one stopped by a signal left nothing behind.
int writeFailed(const core::Status& st, const InterruptCancels& interrupt) {
    if (interrupt.interrupted()) return fail(kExitInterrupted, "interrupted; nothing written");
    return fail(kExitDatabase, st.error().message());
}

}  // namespace

int runBackup(const std::vector<std::string>& args, const std::string& dbOption) {
    Target t;
    bool done = false;
    if (int status = readTarget(args, dbOption, "backup", kBackupUsage, t, done); status != kExitOK || done) return status;
    auto store = journal::Store::OpenReadOnly(t.db);
    if (!store) return fail(kExitDatabase, store.error().message());
    // Ctrl-C or SIGTERM stops the copy; the store then removes its half-written file.
    InterruptCancels interrupt([s = store->get()] { s->Interrupt(); });
    const bool terminal = ::isatty(STDERR_FILENO);
    if (terminal) std::cerr << "Backing up " << (*store)->Path() << " ..." << std::flush;
    auto st = (*store)->Backup(t.path);
    if (terminal) std::cerr << '\n';
    if (!st) return writeFailed(st, interrupt);
    std::cout << t.path << '\n';
    return kExitOK;
}

int runExport(const std::vector<std::string>& args, const std::string& dbOption) {
    Target t;
    bool done = false;
    if (int status = readTarget(args, dbOption, "export", kExportUsage, t, done); status != kExitOK || done) return status;
    auto store = journal::Store::OpenReadOnly(t.db);
    if (!store) return fail(kExitDatabase, store.error().message());
    const bool terminal = ::isatty(STDERR_FILENO);
    int lastPercent = -1;
    auto progress = [&](int64_t rows, int64_t total) {
        if (!terminal) return;
        int percent = total > 0 ? int(rows * 100 / total) : 100;
        if (percent == lastPercent) return;
        lastPercent = percent;
        std::fprintf(stderr, "\rExporting: %lld of %lld rows (%d%%)", static_cast<long long>(rows),
                     static_cast<long long>(total), percent);
        std::fflush(stderr);
    };
    if (t.path == "-") {
        // Nothing to clean up on standard output: a signal ends the program as usual.
        auto st = (*store)->ExportJSONTo(STDOUT_FILENO, "standard output", progress);
        if (terminal && lastPercent >= 0) std::fputc('\n', stderr);
        if (!st) return fail(kExitDatabase, st.error().message());
        return kExitOK;
    }
    InterruptCancels interrupt([s = store->get()] { s->Interrupt(); });
    auto st = (*store)->ExportJSON(t.path, progress);
    if (terminal && lastPercent >= 0) std::fputc('\n', stderr);
    if (!st) return writeFailed(st, interrupt);
    std::cout << t.path << '\n';
    return kExitOK;
}

}  // namespace tavrick::recorder
