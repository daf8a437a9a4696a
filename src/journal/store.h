// The journal store: the one SQLite database of entries, todos and recaps, shared by every caller.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/timefmt.h"
#include "journal/day_counts.h"
#include "journal/entry.h"
#include "journal/kept_tables.h"
#include "journal/recap.h"
#include "journal/sqlite.h"
#include "journal/tags.h"
#include "journal/todo.h"

namespace tavrick::journal {

class Zone;

struct DataExport {
    std::vector<Entry> Entries;
    std::vector<Todo> Todos;
    std::vector<Recap> Recaps;
};

// The document of ExportJSON: two-space indentation and a final line feed.
std::string exportDocument(const DataExport& d);

// TAVRICK_DB, else <user config dir>/quorvane/log.db.
core::Result<std::string> DefaultPath();

// The schema script run by Open: the three tables and their six indexes. Open then adds what the
// database keeps beside the entries when missing (kept_tables.h).
extern const char* const kSchema;

// The WAL is cut back to this size whenever a checkpoint empties it (a fill or a large import grows it
// far beyond the database while a reader holds an old snapshot).
inline constexpr int64_t kWALLimit = int64_t{1} << 20;
inline constexpr const char* kJournalSizeLimit = "PRAGMA journal_size_limit=1048576";

// Brings a database made by an earlier version up to kSchema: adds recaps.first_date (NULL on every
// row, as every row saved before it is a one-day recap). Runs in one write transaction, so two
// programs opening the same old file at once add it once.
core::Status migrate(sqlite::Conn& db);
// For a connection that may only read a database made by an earlier version: what it lacks of kSchema
// reads as empty (temporary views on this connection, which refuse writes), so every read answers.
core::Status readableSchema(sqlite::Conn& db);

// Every call takes the one connection in turn; a transaction holds it until it ends.
class Store {
public:
    // A file this user may only read opens as OpenReadOnly does.
    static core::Result<std::unique_ptr<Store>> Open(const std::string& path);
    // A connection for reading only: the scanning reads and the export run on it beside the writers,
    // and the commands that only read open the journal so. It writes nothing to the file and needs no
    // write access; an older file (missing tables or columns, no WAL) reads as empty where it lacks
    // them. Writes fail.
    static core::Result<std::unique_ptr<Store>> OpenReadOnly(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    core::Status Close();
    const std::string& Path() const { return path_; }

    // Entries, newest first.
    core::Result<std::vector<Entry>> List(const EntryFilter& f);

    // Entries on each of the days first … first + days - 1 of zone, each day from its start to the next
    // day's start as List's date range reads it (23 or 25 hours across DST), narrowed by the filter.
    core::Result<std::vector<int64_t>> DayCounts(const Zone& zone, const core::CivilDate& first, int days,
                                                 const DayFilter& f);
    // Todos completed on each of the days first … first + days - 1 of zone (from each day's start to the
    // next day's), narrowed by the Todos page's tag filter as ListTodos reads it.
    core::Result<std::vector<int64_t>> DoneCounts(const Zone& zone, const core::CivilDate& first, int days,
                                                  const std::string& tag, bool untagged);

    // Tag counts of entries (todos=false) or of todos of a status ("", "open", "done", "all").
    core::Result<TagCountsResult> TagCounts(bool todos, const std::string& status);
    // Every distinct tag of entries and todos, most used first.
    core::Result<std::vector<std::string>> Tags();

    core::Result<Todo> AddTodo(const std::string& title, const std::string& details, const std::string& project,
                               const std::vector<std::string>& tags);
    core::Result<Todo> GetTodo(const std::string& id);
    core::Result<Todo> UpdateTodo(const std::string& id, const std::optional<std::string>& title,
                                  const std::optional<std::string>& details,
                                  const std::optional<std::string>& project,
                                  const std::optional<std::vector<std::string>>& tags);
    core::Result<Todo> CompleteTodo(const std::string& id, bool done);
    core::Result<std::vector<Todo>> ListTodos(const TodoFilter& f);
    core::Result<TodoCountsResult> TodoCounts(const TodoFilter& f);

    core::Result<std::vector<RecapSource>> RecapSources(const std::string& date, const std::string& zone,
                                                        const std::string& tag, bool includeOpen);
    // The sources of the days first..last in the zone: the entries and todos of the whole window as
    // RecapSources selects them for one day, then the saved one-day recaps of those days (kind
    // "recap", title the day, details the report; the latest save of each day), left out under a tag
    // filter. first == last is the one day, without recaps.
    core::Result<std::vector<RecapSource>> RangeSources(const std::string& first, const std::string& last,
                                                        const std::string& zone, const std::string& tag,
                                                        bool includeOpen);
    // A recap whose FirstDate equals its Date is stored as a one-day recap (FirstDate cleared).
    core::Result<Recap> SaveRecap(Recap r);
    core::Result<std::vector<Recap>> Recaps();

    // A complete copy of the database in a new file (an existing name is refused), owner-only, written
    // beside path and linked into place as ExportJSON's document is.
    core::Status Backup(const std::string& path);
    core::Result<DataExport> ExportData();
    // The document of exportDocument(ExportData()), written row by row as the rows are read (one read
    // transaction), so memory stays small at any size. progress(done, total) is told the rows written
    // of all rows, now and then and at the end.
    // It is written beside path and given that name once complete, so no part of a document ever stands
    // under it; a copy left beside it by a run that was killed is removed by the next backup or export
    // into that folder.
    core::Status ExportJSON(const std::string& path,
                            const std::function<void(int64_t done, int64_t total)>& progress = {});
    // The same document written to an open descriptor (standard output, a pipe), which stays open; name
    // is what its errors call it.
    core::Status ExportJSONTo(int fd, const std::string& name,
                              const std::function<void(int64_t done, int64_t total)>& progress = {});

    // One short step of upkeep of the kept tables: folds a chunk of the log of changes, else counts a
    // chunk of the rows older than the tables. For a background reader between its reads (never the UI
    // thread: it takes the write lock). True when more remains.
    core::Result<bool> FoldStep();

    // Stops the statement running on this store's connections (from any thread): it fails with
    // "interrupted"; a wait for another program's write lock ends too.
    void Interrupt();

    // Runs fn with the connection held, for in-house programs that own their own statements
    // (the recorder's insert).
    core::Status withConnection(const std::function<core::Status(sqlite::Conn&)>& fn);

private:
    Store() = default;
    core::Result<std::vector<RecapSource>> sources(const core::CivilDate& first, const core::CivilDate& last,
                                                   const std::string& zone, const std::string& tag,
                                                   bool includeOpen, bool dailies);
    core::Result<Todo> getTodo(const std::string& id);
    core::Status exportTo(int fd, const std::string& name,
                          const std::function<void(int64_t done, int64_t total)>& progress);
    // Identifies the database contents: changes committed by other connections (data_version) and by
    // this one (total changes). Equal stamps mean equal contents.
    core::Result<std::pair<int64_t, int64_t>> stamp();

    // Read-only set-up, for OpenReadOnly and a file Open could only read.
    static core::Result<std::unique_ptr<Store>> setUpReading(std::unique_ptr<Store> s, bool walBefore, bool shmBefore);
    // The kept tables. A read that can use them calls beginKept (mu_ held): it folds the pending log
    // on a writable connection as far as it can without waiting (foldForRead), then begins tx, a read
    // transaction on db_, and tells where the tables stand in its snapshot. Only what it reports there
    // may be read from them: filled for the search (which reads the rows the log names as well),
    // settled for the counts; else the read scans.
    core::Result<KeptState> beginKept(sqlite::Transaction& tx, bool settled);
    // The connection that folds: db_, or for a read-only store a second one, opened on first use on
    // the calling thread; null when it cannot be opened or the file may only be read.
    sqlite::Conn* folder();
    core::Status foldForRead(int& steps);
    core::Result<std::vector<Entry>> search(const std::string& where, const std::vector<std::string>& args,
                                            const std::string& range, const std::vector<std::string>& rangeArgs,
                                            const std::string& query, int limit);
    bool kept_ = false;
    bool readOnly_ = false;
    bool folderFailed_ = false;
    std::unique_ptr<sqlite::Conn> folder_;
    std::atomic<sqlite3*> folderHandle_{nullptr};  // for Interrupt, from any thread
    std::atomic<uint64_t> interrupts_{0};          // Interrupt calls, which end lock waits

    // The tag counts scan every row's JSON (about 1.5 µs a row) and run on every keystroke of a
    // search, so the last answer per query is kept and reused while the database stamp is unchanged.
    // A change by the recorder or by this store moves the stamp, so an answer is never stale.
    struct TagCountsMemo {
        std::string sql;
        std::pair<int64_t, int64_t> stamp;
        TagCountsResult result;
    };
    std::vector<TagCountsMemo> tagMemo_;
    // Tags scans every row's JSON in the same way and runs each time the todo editor opens; its last
    // answer is kept on the same terms.
    struct TagsMemo {
        std::pair<int64_t, int64_t> stamp;
        std::vector<std::string> result;
    };
    std::optional<TagsMemo> tagsMemo_;

    std::mutex mu_;
    sqlite::Conn db_;
    std::string path_;
};

// The recorder's writes of entries; the app only reads them. They run on a connection the recorder
// holds (Store::withConnection), so several of them can share one transaction.

// Inserts e, or when e's project already holds e's event key, returns the id of the entry holding it.
core::Result<std::string> insertEntry(sqlite::Conn& db, const Entry& e);

// insertEntry for many entries, with its statement prepared once (an import of thousands of commits).
class EntryInserter {
public:
    explicit EntryInserter(sqlite::Conn& db) : db_(db) {}
    core::Result<std::string> insert(const Entry& e);

private:
    sqlite::Conn& db_;
    std::optional<sqlite::Stmt> ins_;
};

// Entries recorded from git: kind "commit", an event key starting "git:". Only such entries are
// changed or removed here, each found by its project and key.
inline constexpr const char* kGitKeyPrefix = "git:";
// What the recorder needs to know of each of a project's entries recorded from git.
struct GitEntryRef {
    std::string EventKey;
    std::string SourceRef;
    std::string OccurredAt;
    std::string Summary;
};
core::Result<std::vector<GitEntryRef>> gitEntries(sqlite::Conn& db, const std::string& project);
// Sets the instant, summary, details, tags and source of the entry with e's project and key; false
// when none.
core::Result<bool> updateGitEntry(sqlite::Conn& db, const Entry& e);
core::Result<bool> removeGitEntry(sqlite::Conn& db, const std::string& project, const std::string& key);

// Patch ids (`git patch-id --stable`) the recorder computed, kept by commit name so that each commit's
// is computed once: its content never changes. The table is the recorder's own, made at its first
// write; commits without one are absent.
core::Result<std::map<std::string, std::string>> gitPatchIDs(sqlite::Conn& db, const std::vector<std::string>& hashes);
core::Status keepGitPatchIDs(sqlite::Conn& db, const std::map<std::string, std::string>& ids);

}  // namespace tavrick::journal
