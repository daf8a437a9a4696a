#include "journal/store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "core/files.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "core/user_dirs.h"
#include "journal/entry_counts.h"
#include "journal/location.h"
#include "journal/scan.h"

namespace tavrick::journal {

using core::Error;
using core::Result;
using core::Status;

core::Result<std::string> DefaultPath() {
    if (const char* env = std::getenv("TAVRICK_DB"); env && *env) return std::string(env);
    auto dir = core::userConfigDir();
    if (!dir) return dir.error();
    return *dir + "/quorvane/log.db";
}

namespace {

// How long a write waits for another program's write lock (a read never waits for one).
constexpr int kLockWaitMs = 5000;

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
    auto abs = core::absolutePath(path);
    if (!abs) return abs.error();
    auto slash = abs->find_last_of('/');
    if (slash > 0) {
        auto made = core::makeDirs(abs->substr(0, slash), 0700);
        if (!made) return made.error();
    }
    std::unique_ptr<Store> s(new Store());
    s->path_ = *abs;
    const bool walBefore = exists(*abs + "-wal"), shmBefore = exists(*abs + "-shm");
    if (auto st = s->db_.open(*abs); !st) return st.error();
    // A file this user may only read: SQLite falls back to reading it, and its first write would fail.
    if (s->db_.readOnly()) return setUpReading(std::move(s), walBefore, shmBefore);
    // Temporary storage in memory: with the log's triggers on entries, each write of a row keeps a
    // statement journal (the statement writes two tables and may fail on a unique key), which in a
    // temporary file costs a batch's insert about 35 µs a row, in memory about 5.
    for (const char* sql :
         {"PRAGMA busy_timeout=5000", "PRAGMA journal_mode=WAL", "PRAGMA temp_store=MEMORY", kJournalSizeLimit, kSchema}) {
        if (auto st = s->db_.exec(sql); !st) {
            (void)s->db_.close();
            return st.error();
        }
    }
    s->db_.waitForLocks(kLockWaitMs, &s->interrupts_);
    if (auto st = migrate(s->db_); !st) {
        (void)s->db_.close();
        return st.error();
    }
    auto kept = installKeptTables(s->db_);
    auto has = kept ? checkKeptTables(s->db_) : Result<KeptCheck>(kept.error());
    if (!has) {
        (void)s->db_.close();
        return has.error();
    }
    s->kept_ = *has == KeptCheck::exact;
    return s;
}

Result<std::unique_ptr<Store>> Store::OpenReadOnly(const std::string& path) {
    auto abs = core::absolutePath(path);
    if (!abs) return abs.error();
    std::unique_ptr<Store> s(new Store());
    s->path_ = *abs;
    const bool walBefore = exists(*abs + "-wal"), shmBefore = exists(*abs + "-shm");
    if (auto st = s->db_.open(*abs, true); !st) return st.error();
    return setUpReading(std::move(s), walBefore, shmBefore);
}

Result<std::unique_ptr<Store>> Store::setUpReading(std::unique_ptr<Store> s, bool walBefore, bool shmBefore) {
    s->readOnly_ = true;
    auto fail = [&](const core::Error& e) -> Result<std::unique_ptr<Store>> {
        (void)s->db_.close();
        return e;
    };
    for (const char* sql : {"PRAGMA busy_timeout=5000", "PRAGMA temp_store=MEMORY"}) {
        if (auto st = s->db_.exec(sql); !st) return fail(st.error());
    }
    s->db_.waitForLocks(kLockWaitMs, &s->interrupts_);
    if (auto st = readableSchema(s->db_); !st) return fail(st.error());
    auto has = checkKeptTables(s->db_);
    if (!has) return fail(has.error());
    s->kept_ = *has == KeptCheck::exact;
    // Reading a WAL journal makes its -wal and -shm files, with the database file's mode: those of a
    // file the user made read-only would refuse every writer once the file is writable again. The
    // ones made here get the owner's write permission.
    struct stat db{};
    if (::stat(s->path_.c_str(), &db) == 0) {
        for (const auto& [suffix, before] : {std::pair{"-wal", walBefore}, std::pair{"-shm", shmBefore}}) {
            struct stat st{};
            const std::string side = s->path_ + suffix;
            if (!before && ::stat(side.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
                (void)::chmod(side.c_str(), (db.st_mode & 07777) | S_IWUSR);
            }
        }
    }
    return s;
}

Store::~Store() { (void)Close(); }

// sqlite3_interrupt is made to be called from another thread; the handles stay valid until Close.
void Store::Interrupt() {
    ++interrupts_;
    if (sqlite3* h = db_.handle()) sqlite3_interrupt(h);
    if (sqlite3* h = folderHandle_.load()) sqlite3_interrupt(h);
}

Status Store::Close() {
    std::lock_guard lock(mu_);
    folderHandle_ = nullptr;
    if (folder_) (void)folder_->close();
    return db_.close();
}

Status Store::withConnection(const std::function<Status(sqlite::Conn&)>& fn) {
    std::lock_guard lock(mu_);
    return fn(db_);
}

Status scan(const sqlite::Stmt& row, Entry& e) {
    e.ID = row.text(0);
    e.OccurredAt = row.text(1);
    e.Timezone = row.text(2);
    e.Project = row.text(3);
    e.Kind = row.text(4);
    e.Summary = row.text(5);
    e.Details = row.text(6);
    e.SourceRef = row.text(7);
    e.EventKey = row.text(8);
    return decodeTags(row.text(9), e.Tags);
}

namespace {

// The UTC bound of a day's start in the zone, in the entries' nine-digit form.
Result<std::string> dayBound(const Zone& zone, const std::string& text, bool nextDay) {
    auto d = core::parseDate(text);
    if (!d) return Error::wrap("date must be YYYY-MM-DD", d.error());
    return core::formatEntryInstant(zone.startOfDay(nextDay ? core::nextDay(*d) : *d));
}

}  // namespace

Result<std::vector<Entry>> Store::List(const EntryFilter& f) {
    std::string where = "1=1";
    std::vector<std::string> args;
    if (!f.Kind.empty()) {
        where += " AND kind=?";
        args.push_back(f.Kind);
    }
    if (f.Untagged) where += " AND json_array_length(tags)=0";
    if (!f.Tag.empty()) {
        where += " AND EXISTS (SELECT 1 FROM json_each(entries.tags) WHERE value=?)";
        args.push_back(core::toLower(core::trimSpace(f.Tag)));
    }
    if (!f.Query.empty()) {
        where += " AND (instr(fold(summary),fold(?))>0 OR instr(fold(details),fold(?))>0)";
        args.push_back(f.Query);
        args.push_back(f.Query);
    }
    auto zone = Location("");
    if (!zone) return zone.error();
    // The date conditions again on their own, for a search's newest rows of the range.
    std::string range = "1=1";
    std::vector<std::string> rangeArgs;
    if (!f.Since.empty()) {
        auto bound = dayBound(*zone, f.Since, false);
        if (!bound) return bound.error();
        where += " AND occurred_at >= ?";
        args.push_back(*bound);
        range += " AND occurred_at >= ?";
        rangeArgs.push_back(*bound);
    }
    if (!f.Until.empty()) {
        auto bound = dayBound(*zone, f.Until, true);
        if (!bound) return bound.error();
        where += " AND occurred_at < ?";
        args.push_back(*bound);
        range += " AND occurred_at < ?";
        rangeArgs.push_back(*bound);
    }
    if (!f.Since.empty() && !f.Until.empty() && f.Since > f.Until) {
        return Error("since must not be after until");
    }
    int limit = f.Limit > 0 ? f.Limit : 100;

    std::lock_guard lock(mu_);
    if (!f.Query.empty()) return search(where, args, range, rangeArgs, f.Query, limit);
    auto stmt = db_.prepare(std::string(kEntrySelect) + " WHERE " + where +
                            " ORDER BY occurred_at DESC,id DESC LIMIT ? OFFSET ?");
    if (!stmt) return stmt.error();
    for (const auto& a : args) stmt->bind(a);
    stmt->bind(int64_t{limit}).bind(int64_t{0});
    return readAll<Entry>(*stmt, scan, static_cast<std::size_t>(std::min(limit, 1000)));
}

Result<TagCountsResult> Store::TagCounts(bool todos, const std::string& status) {
    std::string table = "entries", cond = "1=1";
    if (todos) {
        table = "todos";
        if (status.empty() || status == "open") {
            cond = "completed_at IS NULL";
        } else if (status == "done") {
            cond = "completed_at IS NOT NULL";
        } else if (status != "all") {
            return Error("status must be open, done, or all");
        }
    }
    std::string memoKey = table + " WHERE " + cond;
    std::lock_guard lock(mu_);
    auto now = stamp();
    if (!now) return now.error();
    for (const auto& m : tagMemo_) {
        if (m.sql == memoKey && m.stamp == *now) return m.result;
    }
    // The scans below run in the same snapshot when the kept counts cannot answer.
    sqlite::Transaction tx(db_);
    if (!todos) {
        auto state = beginKept(tx, true);
        if (!state) return state.error();
        if (state->settled) {
            auto kept = readEntryCounts(db_);
            if (!kept) return kept.error();
            if (*kept) return std::move(**kept);
        }
    }
    TagCountsResult out;
    {
        auto stmt = db_.prepare("SELECT COUNT(*), COALESCE(SUM(json_array_length(tags)=0),0) FROM " + table +
                                " WHERE " + cond);
        if (!stmt) return stmt.error();
        auto row = stmt->step();
        if (!row) return row.error();
        if (*row) {
            out.Total = stmt->integer(0);
            out.Untagged = stmt->integer(1);
        }
    }
    auto stmt = db_.prepare("SELECT value, COUNT(*) FROM " + table + ", json_each(" + table + ".tags) WHERE " +
                            cond + " GROUP BY value ORDER BY COUNT(*) DESC, value ASC");
    if (!stmt) return stmt.error();
    auto tags = readAll<TagCount>(*stmt, [](const sqlite::Stmt& r, TagCount& t) -> Status {
        t = {std::string(r.text(0)), r.integer(1)};
        return core::ok();
    });
    if (!tags) return tags.error();
    out.Tags = std::move(*tags);
    std::erase_if(tagMemo_, [&](const TagCountsMemo& m) { return m.sql == memoKey; });
    tagMemo_.push_back({memoKey, *now, out});
    return out;
}

Result<std::pair<int64_t, int64_t>> Store::stamp() {
    auto stmt = db_.prepare("PRAGMA data_version");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    return std::pair<int64_t, int64_t>{stmt->integer(0), sqlite3_total_changes64(db_.handle())};
}

Result<std::vector<std::string>> Store::Tags() {
    std::lock_guard lock(mu_);
    auto now = stamp();
    if (!now) return now.error();
    if (tagsMemo_ && tagsMemo_->stamp == *now) return tagsMemo_->result;
    sqlite::Transaction tx(db_);
    auto state = beginKept(tx, true);
    if (!state) return state.error();
    if (state->settled) {
        auto kept = readKnownTags(db_);
        if (!kept) return kept.error();
        if (*kept) return std::move(**kept);
    }
    auto stmt = db_.prepare(
        "SELECT value FROM (\n"
        " SELECT value FROM entries, json_each(entries.tags)\n"
        " UNION ALL SELECT value FROM todos, json_each(todos.tags)\n"
        " ) GROUP BY value ORDER BY COUNT(*) DESC, value ASC");
    if (!stmt) return stmt.error();
    auto tags = readTexts(*stmt);
    if (!tags) return tags.error();
    tagsMemo_ = TagsMemo{*now, *tags};
    return tags;
}

Result<std::string> insertEntry(sqlite::Conn& db, const Entry& e) { return EntryInserter(db).insert(e); }

Result<std::string> EntryInserter::insert(const Entry& e) {
    if (!ins_) {
        // OR IGNORE rather than an upsert on the key: with the change log's trigger, a statement that
        // may abort takes a statement journal, a copy of every page it touches, on each row. Every
        // value bound is non-null and the id is fresh, so only the key can conflict; a row ignored
        // for any other reason is found missing below and reported.
        auto prepared = db_.prepare(
            "INSERT OR IGNORE INTO entries "
            "(id,occurred_at,timezone,project,tags,kind,summary,details,source_ref,event_key) "
            "VALUES (?,?,?,?,?,?,?,?,?,?)");
        if (!prepared) return prepared.error();
        ins_ = std::move(*prepared);
    }
    sqlite::Stmt& ins = *ins_;
    // The entry outlives the statement's run, and the reset below drops the bound texts, so nothing
    // needs copying (an import binds tens of thousands of texts).
    std::string tags = tagsJSON(e.Tags);
    ins.bindView(e.ID).bindView(e.OccurredAt).bindView(e.Timezone).bindView(e.Project).bindView(tags);
    ins.bindView(e.Kind).bindView(e.Summary).bindView(e.Details).bindView(e.SourceRef);
    if (e.EventKey.empty()) {
        ins.bindNull();
    } else {
        ins.bindView(e.EventKey);
    }
    auto ran = ins.run();
    ins.reset();
    if (!ran) return ran.error();
    if (db_.changes() == 1) return e.ID;
    auto sel = db_.prepare("SELECT id FROM entries WHERE project=? AND event_key=?");
    if (!sel) return sel.error();
    sel->bind(e.Project).bind(e.EventKey);
    auto row = sel->step();
    if (!row) return row.error();
    if (!*row) return Error("entry with key " + core::quote(e.EventKey) + " not found after conflict");
    return std::string(sel->text(0));
}

namespace {
// The rows the recorder took from git; the kind guards entries recorded by hand with a "git:" key.
constexpr const char* kGitRows = "project=? AND kind='commit' AND substr(event_key,1,4)='git:'";
}  // namespace

Result<std::vector<GitEntryRef>> gitEntries(sqlite::Conn& db, const std::string& project) {
    auto stmt =
        db.prepare(std::string("SELECT event_key, source_ref, occurred_at, summary FROM entries WHERE ") + kGitRows);
    if (!stmt) return stmt.error();
    stmt->bind(project);
    return readAll<GitEntryRef>(*stmt, [](const sqlite::Stmt& row, GitEntryRef& r) -> Status {
        r = {std::string(row.text(0)), std::string(row.text(1)), std::string(row.text(2)), std::string(row.text(3))};
        return core::ok();
    });
}

Result<bool> updateGitEntry(sqlite::Conn& db, const Entry& e) {
    auto stmt = db.prepare(std::string("UPDATE entries SET occurred_at=?, summary=?, details=?, tags=?, source_ref=? "
                                       "WHERE ") +
                           kGitRows + " AND event_key=?");
    if (!stmt) return stmt.error();
    stmt->bind(e.OccurredAt).bind(e.Summary).bind(e.Details).bind(tagsJSON(e.Tags)).bind(e.SourceRef);
    stmt->bind(e.Project).bind(e.EventKey);
    if (auto ran = stmt->run(); !ran) return ran.error();
    return db.changes() == 1;
}

Result<bool> removeGitEntry(sqlite::Conn& db, const std::string& project, const std::string& key) {
    auto stmt = db.prepare(std::string("DELETE FROM entries WHERE ") + kGitRows + " AND event_key=?");
    if (!stmt) return stmt.error();
    stmt->bind(project).bind(key);
    if (auto ran = stmt->run(); !ran) return ran.error();
    return db.changes() == 1;
}

Result<std::map<std::string, std::string>> gitPatchIDs(sqlite::Conn& db, const std::vector<std::string>& hashes) {
    std::map<std::string, std::string> out;
    if (hashes.empty()) return out;
    auto there = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='git_patch_ids'");
    if (!there) return there.error();
    auto found = there->step();
    if (!found) return found.error();
    if (!*found) return out;
    auto stmt = db.prepare("SELECT patch_id FROM git_patch_ids WHERE commit_hash=?");
    if (!stmt) return stmt.error();
    for (const auto& h : hashes) {
        stmt->bind(h);
        auto row = stmt->step();
        if (!row) return row.error();
        if (*row) out[h] = std::string(stmt->text(0));
        stmt->reset();
    }
    return out;
}

Status keepGitPatchIDs(sqlite::Conn& db, const std::map<std::string, std::string>& ids) {
    if (ids.empty()) return core::ok();
    if (auto st = db.exec("CREATE TABLE IF NOT EXISTS git_patch_ids (commit_hash TEXT PRIMARY KEY, "
                          "patch_id TEXT NOT NULL) WITHOUT ROWID");
        !st) {
        return st;
    }
    auto stmt = db.prepare("INSERT OR IGNORE INTO git_patch_ids (commit_hash, patch_id) VALUES (?,?)");
    if (!stmt) return stmt.error();
    for (const auto& [hash, id] : ids) {
        stmt->bind(hash).bind(id);
        if (auto ran = stmt->run(); !ran) return ran;
        stmt->reset();
    }
    return core::ok();
}

}  // namespace tavrick::journal
