// tavrick add: validates everything first, then records one entry (or finds the one its key names).
#include <sys/stat.h>
#include <time.h>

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

namespace tavrick::recorder {
namespace {

using core::Error;
using core::Result;

// Kinds are identifiers the app matches exactly, so keep them to one unambiguous spelling.
bool validKind(const std::string& kind) {
    if (kind.empty()) return false;
    for (char c : kind) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string offsetText(long seconds) {
    char sign = seconds < 0 ? '-' : '+';
    long abs = seconds < 0 ? -seconds : seconds;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, abs / 3600, abs % 3600 / 60);
    return buf;
}

// The system zone's IANA name. The name is trusted only when its offset at the instant agrees with
// the C library's local time; otherwise (TZ holding a POSIX rule, /etc/localtime a copied file)
// the zone has no usable name and the offset stands in for it.
std::string systemZoneText(core::TimePoint at) {
    journal::Zone zone = journal::systemZone();
    ::tzset();
    time_t t =
        static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
    struct tm local {};
    if (!::localtime_r(&t, &local)) return zone.name();
    if (zone.local(at).offset.count() == local.tm_gmtoff) return zone.name();
    return offsetText(local.tm_gmtoff);
}

// The zone text stored with the entry: a valid zone's name as Location reads it back.
Result<std::string> zoneText(const std::string& option, core::TimePoint at) {
    std::string text = option;
    if (text.empty()) {
        if (const char* env = std::getenv("TAVRICK_TIMEZONE")) text = env;
    }
    // "Local" would mean the reader's zone later; record the zone it means here and now.
    if (text.empty() || text == "Local") return systemZoneText(at);
    auto zone = journal::Location(text);
    if (!zone) return zone.error();
    return zone->name();
}

// The top folder of the git work tree holding dir (a folder with a ".git" entry), or "" outside one.
std::string gitTop(std::string dir) {
    for (;;) {
        struct stat st {};
        if (::lstat((dir == "/" ? std::string("/.git") : dir + "/.git").c_str(), &st) == 0) return dir;
        if (dir == "/" || dir.empty()) return "";
        auto slash = dir.find_last_of('/');
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
}

Result<std::string> project(const Options& opts) {
    if (opts.has("project")) return journal::resolveProject(opts.last("project"));
    auto cwd = core::absolutePath(".");
    if (!cwd) return cwd.error();
    std::string top = gitTop(*cwd);
    if (top.empty()) return std::string();
    return journal::ProjectPath(top, *cwd);
}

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
        auto ins = db.prepare(
            "INSERT INTO entries "
            "(id,occurred_at,timezone,project,tags,kind,summary,details,source_ref,event_key) "
            "VALUES (?,?,?,?,?,?,?,?,?,?) "
            "ON CONFLICT(project,event_key) WHERE event_key IS NOT NULL DO NOTHING");
        if (!ins) return ins.error();
        ins->bind(e.ID).bind(e.OccurredAt).bind(e.Timezone).bind(e.Project).bind(journal::tagsJSON(e.Tags));
        ins->bind(e.Kind).bind(e.Summary).bind(e.Details).bind(e.SourceRef);
        if (e.EventKey.empty()) {
            ins->bindNull();
        } else {
            ins->bind(e.EventKey);
        }
        if (auto ran = ins->run(); !ran) return ran;
        if (db.changes() == 1) {
            id = e.ID;
        } else {
            auto sel = db.prepare("SELECT id FROM entries WHERE project=? AND event_key=?");
            if (!sel) return sel.error();
            sel->bind(e.Project).bind(e.EventKey);
            auto row = sel->step();
            if (!row) return row.error();
            if (!*row)
                return Error("entry with key " + core::quote(e.EventKey) + " not found after conflict");
            id = std::string(sel->text(0));
        }
        return tx.commit();
    });
    if (!st) return st.error();
    return id;
}

}  // namespace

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

    auto details = readDetails(opts.last("details"));
    if (!details) return fail(kExitDatabase, details.error().message());
    e.Details = std::move(*details);

    auto id = core::newID();
    if (!id) return fail(kExitDatabase, id.error().message());
    e.ID = std::move(*id);

    auto path = databasePath(opts.last("db", dbOption));
    if (!path) return fail(kExitDatabase, path.error().message());
    auto store = journal::Store::Open(*path);
    if (!store) return fail(kExitDatabase, store.error().message());
    auto stored = insert(**store, e);
    if (!stored) return fail(kExitDatabase, stored.error().message());
    if (auto closed = (*store)->Close(); !closed) return fail(kExitDatabase, closed.error().message());
    std::cout << *stored << '\n';
    return kExitOK;
}

}  // namespace tavrick::recorder
