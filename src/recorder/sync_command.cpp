// tavrick sync: one journal on several machines through a folder a sync tool keeps in step.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "journal/store.h"
#include "journal/sync.h"
#include "recorder/commands.h"

namespace tavrick::recorder {

namespace {

// Device names come from other machines' files: no control characters reach the terminal.
std::string printable(std::string s) {
    // s is the function's own copy, so the caller's text stays as it was; a replaced byte becomes
    // one "?", which keeps the length.
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return s;
}

// Reports without calling SetFolder, SetName or Run. Installed is asked first because sync's
// tables exist only once a folder was given; a journal without them is a normal answer here and
// ends with kExitOK.
int status(journal::Store& store) {
    journal::Sync sync(store);
    auto installed = sync.Installed();
    if (!installed) return fail(kExitDatabase, installed.error().message());
    // Two levels: the check above catches a query that failed, this one a query that worked and
    // answered no.
    if (!*installed) {
        std::cout << "Sync is not set up; start it with: tavrick sync --folder DIR\n";
        return kExitOK;
    }
    auto dev = sync.Device();
    if (!dev) return fail(kExitDatabase, dev.error().message());
    auto pending = sync.Pending();
    auto last = sync.LastResult();
    auto peers = sync.Peers();
    if (!pending || !last || !peers) {
        // Takes the error of the first call that failed, in the order they ran; when pending and
        // last both hold values, peers must be the failed one.
        return fail(kExitDatabase, (!pending ? pending.error() : !last ? last.error() : peers.error()).message());
    }
    std::cout << "Device: " << printable(dev->Name) << " (" << dev->ID << ")\n";
    std::cout << "Folder: " << (dev->Folder.empty() ? "(none)" : dev->Folder) << '\n';
    std::cout << "Changes not yet written to the folder: " << *pending << '\n';
    // The pair's second half decides: empty prints "never", otherwise it is printed ahead of the
    // first half.
    std::cout << "Last sync: " << (last->second.empty() ? "never" : last->second + " " + last->first) << '\n';
    if (peers->empty()) {
        std::cout << "Other devices: none seen yet\n";
    } else {
        std::cout << "Other devices:\n";
        for (const auto& p : *peers) {
            std::cout << "  " << printable(p.Name) << " (" << p.ID << "): " << p.Applied
                      << " segments applied, the last written " << printable(p.LastSegmentAt) << '\n';
        }
    }
    return kExitOK;
}

}  // namespace

// Words and options are checked first, then the database is opened, then settings are stored, then
// changes are exchanged, so a mistyped command ends before the journal is touched. dbOption serves
// only when args carry no -db of their own.
int runSync(const std::vector<std::string>& args, const std::string& dbOption) {
    auto parsed = parseOptions(args, {{"folder"}, {"name"}, {"db"}});
    if (!parsed) return fail(kExitUsage, parsed.error().message() + " (see tavrick sync --help)");
    if (parsed->help) {
        std::cout << kSyncUsage;
        return kExitOK;
    }
    bool showStatus = false;
    // Only the lone word passes: "status now" gives two positionals and is refused below, while
    // none at all means a sync.
    if (parsed->positional.size() == 1 && parsed->positional.front() == "status") {
        showStatus = true;
    } else if (!parsed->positional.empty()) {
        return fail(kExitUsage, "sync takes no words but \"status\" (see tavrick sync --help)");
    }
    if (showStatus && (parsed->has("folder") || parsed->has("name"))) {
        return fail(kExitUsage, "sync status takes no --folder or --name");
    }
    // find_first_not_of gives npos for "" as well as for blanks and tabs alone, so one test covers
    // both. It stands ahead of SetFolder, so such a name leaves the folder setting unchanged.
    if (parsed->has("name") && parsed->last("name").find_first_not_of(" \t") == std::string::npos) {
        return fail(kExitUsage, "--name must not be empty");
    }
    auto path = databasePath(parsed->last("db", dbOption));
    if (!path) return fail(kExitDatabase, path.error().message());
    auto store = journal::Store::Open(*path);
    if (!store) return fail(kExitDatabase, store.error().message());
    if (showStatus) return status(**store);

    journal::Sync sync(**store);
    // Bad input writes nothing: sync is set up (its tables and triggers) only with a folder.
    if (!parsed->has("folder")) {
        // "tavrick sync --name laptop" on a journal never set up stops here, before SetName runs.
        auto installed = sync.Installed();
        if (!installed) return fail(kExitDatabase, installed.error().message());
        if (!*installed) return fail(kExitUsage, "no sync folder set: run tavrick sync --folder DIR the first time");
    }
    if (parsed->has("folder")) {
        // A folder that is not there, or that holds the database, is bad input.
        if (auto st = sync.SetFolder(parsed->last("folder")); !st) return fail(kExitUsage, st.error().message());
    }
    if (parsed->has("name")) {
        if (auto st = sync.SetName(parsed->last("name")); !st) return fail(kExitUsage, st.error().message());
    }
    // Read after both setters, so the folder check and the closing report use the values just
    // given.
    auto dev = sync.Device();
    if (!dev) return fail(kExitDatabase, dev.error().message());
    // Being set up does not prove that a folder is set, so this is checked apart from Installed.
    if (dev->Folder.empty()) {
        return fail(kExitUsage, "no sync folder set: run tavrick sync --folder DIR the first time");
    }
    // Progress goes to standard error, so that stream is tested: redirecting standard output does
    // not hide it, and a log of standard error gets no redrawn lines.
    const bool terminal = ::isatty(STDERR_FILENO);
    bool drew = false;
    auto report = sync.Run([&](const char* stage, int64_t done, int64_t total) {
        if (!terminal) return;
        // "\r" redraws the same line. stage becomes a std::string because == on two char pointers
        // would compare addresses; a stage other than "write" shows as "Applying".
        std::fprintf(stderr, "\r%s: %lld of %lld changes", std::string(stage) == "write" ? "Writing" : "Applying",
                     static_cast<long long>(done), static_cast<long long>(total));
        std::fflush(stderr);
        drew = true;
    });
    // Ends the progress line before the error check, so a failure message starts on a line of its
    // own.
    if (drew) std::fputc('\n', stderr);
    if (!report) return fail(kExitDatabase, report.error().message());
    std::cout << "Device " << printable(dev->Name) << " (" << dev->ID << "), folder " << dev->Folder << '\n';
    std::cout << "Wrote " << report->RowsWritten << " changes in " << report->SegmentsWritten << " segments; applied "
              << report->RowsApplied << " changes from " << report->SegmentsApplied << " segments of other devices";
    if (report->ConflictCopies > 0) std::cout << "; " << report->ConflictCopies << " conflict copies kept";
    std::cout << '\n';
    for (const auto& note : report->Notes) std::cout << "note: " << printable(note) << '\n';
    // Closed by hand so that a failure to close reaches the exit status, even though the results
    // are already printed.
    if (auto closed = (*store)->Close(); !closed) return fail(kExitDatabase, closed.error().message());
    return kExitOK;
}

}  // namespace tavrick::recorder
