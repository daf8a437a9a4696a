// tavrick add: validates everything first, then records one entry (or finds the one its key names).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/files.h"
#include "core/random.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "journal/entry.h"
#include "journal/location.h"
#include "journal/store.h"
#include "journal/tags.h"
#include "journal/todo.h"
#include "recorder/commands.h"
#include "recorder/entry_zone.h"

namespace tavrick::recorder {
namespace {

using core::Error;
using core::Result;

// Kinds are identifiers the app matches exactly, so keep them to one unambiguous spelling.
bool validKind(const std::string& kind) {
    // Needed because the loop below would accept an empty kind.
    if (kind.empty()) return false;
    for (char c : kind) {
        // Plain ranges rather than isalnum, whose answer depends on the C locale. "bug-fix_2"
        // passes; "Fix" fails on its capital.
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The top folder of the git work tree holding dir (a folder with a ".git" entry), or "" outside one.
std::string gitTop(std::string dir) {
    // Walks up one folder at a time: from /home/u/app/src it tries that folder's .git, then
    // /home/u/app/.git, and so on up to /.git. Any kind of entry counts, since .git is a plain
    // file in linked work trees and submodules.
    for (;;) {
        struct stat st {};
        if (::lstat((dir == "/" ? std::string("/.git") : dir + "/.git").c_str(), &st) == 0) return dir;
        if (dir == "/" || dir.empty()) return "";
        auto slash = dir.find_last_of('/');
        // Without the special case, the parent of "/home" would be "" and the walk would end
        // before looking in the root folder.
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
}

// An explicit project option wins and git is not consulted. Otherwise the project comes from the
// work tree around the current folder; outside one it is empty, which is a valid result and not an
// error.
Result<std::string> project(const Options& opts) {
    if (opts.has("project")) return journal::resolveProject(opts.last("project"));
    auto cwd = core::absolutePath(".");
    if (!cwd) return cwd.error();
    std::string top = gitTop(*cwd);
    if (top.empty()) return std::string();
    return journal::ProjectPath(top, *cwd);
}

// Only a lone "-" reads standard input, to its end. Trailing line breaks are dropped from that
// text, so "done\r\n" becomes "done", while a value given on the command line is kept as it is.
Result<std::string> readDetails(const std::string& value) {
    if (value != "-") return value;
    std::string text(std::istreambuf_iterator<char>(std::cin), {});
    if (std::cin.bad()) return Error("read standard input failed");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Inserts the entry, or with a key already taken in the project returns the id holding it. The
// unique index on (project, event_key) decides, so two recorders racing on one key record it once.
Result<std::string> insert(journal::Store& store, const journal::Entry& e) {
    std::string id;
    auto st = store.withConnection([&](journal::sqlite::Conn& db) -> core::Status {
        journal::sqlite::Transaction tx(db);
        if (auto began = tx.begin(); !began) return began;
        auto stored = journal::insertEntry(db, e);
        if (!stored) return stored.error();
        // Set before the commit, but returned only when the commit succeeded: a failure there
        // comes back through st and the id is dropped.
        id = std::move(*stored);
        return tx.commit();
    });
    if (!st) return st.error();
    return id;
}

}  // namespace

// Fills the entry field by field and returns at the first problem. Bad arguments exit with
// kExitUsage; failures to read the details, make an id or use the database exit with
// kExitDatabase.
int runAdd(const std::vector<std::string>& args, const std::string& dbOption) {
    auto parsed = parseOptions(
        args,
        {{"kind"}, {"tag"}, {"project"}, {"details"}, {"source"}, {"key"}, {"at"}, {"timezone"}, {"db"}});
    if (!parsed) return fail(kExitUsage, parsed.error().message() + " (see tavrick add --help)");
    const Options& opts = *parsed;
    if (opts.help) {
        std::cout << kAddUsage;
        return kExitOK;
    }

    // Every check comes before the database is opened: bad input writes nothing.
    journal::Entry e;
    std::string summary;
    // Unquoted words are joined with single spaces, so the arguments fixed, the and parser give
    // "fixed the parser". Trimming comes before the empty check, so a summary of blanks is
    // refused.
    for (const auto& word : opts.positional) summary += (summary.empty() ? "" : " ") + word;
    e.Summary = std::string(core::trimSpace(summary));
    if (e.Summary.empty()) return fail(kExitUsage, "summary is required");
    if (e.Summary.find_first_of("\r\n") != std::string::npos)
        return fail(kExitUsage, "summary must be one line");

    e.Kind = opts.last("kind", "note");
    if (!validKind(e.Kind)) {
        return fail(kExitUsage, "kind " + core::quote(e.Kind) +
                                    " may contain only lower-case letters a-z, digits, \"-\" and \"_\"");
    }

    auto tags = journal::normalizeTags(opts.all("tag"));
    if (!tags) return fail(kExitUsage, tags.error().message());
    e.Tags = std::move(*tags);

    // The instant is settled before the time zone, because zoneText below is given the same at
    // that OccurredAt is formatted from.
    core::TimePoint at = core::now();
    if (opts.has("at")) {
        auto parsedAt = core::parseInstant(opts.last("at"));
        if (!parsedAt) {
            return fail(kExitUsage,
                        Error::wrap("--at must be an RFC 3339 time such as 2025-03-04T10:15:00+01:00",
                                    parsedAt.error())
                            .message());
        }
        at = *parsedAt;
    }
    e.OccurredAt = core::formatEntryInstant(at);

    auto zone = zoneText(opts.last("timezone"), at);
    if (!zone) return fail(kExitUsage, zone.error().message());
    e.Timezone = std::move(*zone);

    auto proj = project(opts);
    if (!proj) return fail(kExitUsage, proj.error().message());
    e.Project = std::move(*proj);

    e.SourceRef = opts.last("source");
    e.EventKey = opts.last("key");

    // Comes after the other options are checked, so a mistake in one of them is reported without
    // waiting for standard input.
    auto details = readDetails(opts.last("details"));
    if (!details) return fail(kExitDatabase, details.error().message());
    e.Details = std::move(*details);

    auto id = core::newID();
    if (!id) return fail(kExitDatabase, id.error().message());
    e.ID = std::move(*id);

    // A -db after the command name wins over one given before it.
    auto path = databasePath(opts.last("db", dbOption));
    if (!path) return fail(kExitDatabase, path.error().message());
    auto store = journal::Store::Open(*path);
    if (!store) return fail(kExitDatabase, store.error().message());
    auto stored = insert(**store, e);
    if (!stored) return fail(kExitDatabase, stored.error().message());
    // The id is printed only once the store has closed without error. It is the id insert
    // returned, which for a key already taken is the earlier entry's and not e.ID.
    if (auto closed = (*store)->Close(); !closed) return fail(kExitDatabase, closed.error().message());
    std::cout << *stored << '\n';
    return kExitOK;
}

}  // namespace tavrick::recorder
