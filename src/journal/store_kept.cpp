// The store's side of the kept tables: folding the log before a read, the upkeep step of a background
// reader, and List's search through the index.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "journal/entry_search.h"
#include "journal/scan.h"
#include "journal/store.h"

namespace tavrick::journal {

using core::Result;
using core::Status;

namespace {

// A read folds what it can at once: a few steps at most (each bounded, kept_tables.h), none when
// another program holds the write lock; the rest is left to the tending worker.
constexpr int kReadSteps = 2;
constexpr int kLockWaitMs = 5000;

}  // namespace

sqlite::Conn* Store::folder() {
    if (!readOnly_) return &db_;
    if (folder_) return folder_.get();
    if (folderFailed_) return nullptr;
    auto c = std::make_unique<sqlite::Conn>();
    // A file this user may only read (SQLite falls back to reading it): reads scan, or read the rows
    // the log names, without folding.
    if (!c->open(path_) || c->readOnly() || !c->exec("PRAGMA busy_timeout=5000") ||
        !c->exec("PRAGMA temp_store=MEMORY") || !c->exec(kJournalSizeLimit)) {
        folderFailed_ = true;
        return nullptr;
    }
    c->waitForLocks(kLockWaitMs, &interrupts_);
    folderHandle_ = c->handle();
    folder_ = std::move(c);
    return folder_.get();
}

// Never waits for the write lock: a read behind another program's write answers without folding.
// Between its steps it rests as long as the step took (a writer waiting for the lock retries within
// a few tens of milliseconds and must find it free). An interrupted fold fails the read, as an
// interrupted scan would.
Status Store::foldForRead(int& steps) {
    if (steps <= 0) return core::ok();
    sqlite::Conn* w = folder();
    if (!w) return core::ok();
    const int wait = w->lockWait();
    w->waitForLocks(0);
    Status out = core::ok();
    while (steps > 0) {
        --steps;
        const auto started = std::chrono::steady_clock::now();
        auto more = foldStep(*w, false);
        if (!more) {
            if (!cannotWrite(*w)) out = more.error();
            break;
        }
        if (!*more || steps == 0) break;
        std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
            std::chrono::steady_clock::now() - started, std::chrono::milliseconds(10)));
    }
    w->waitForLocks(wait);
    return out;
}

Result<KeptState> Store::beginKept(sqlite::Transaction& tx, bool settled) {
    if (!kept_) {
        // Another connection may have made them since.
        auto has = checkKeptTables(db_);
        if (!has) return has.error();
        kept_ = *has == KeptCheck::exact;
    }
    // A write landing between the fold and the snapshot leaves the log unsettled: fold again, once
    // or twice, then scan.
    KeptState state;
    int steps = kReadSteps;
    for (int attempt = 0;; ++attempt) {
        if (kept_ && attempt > 0) (void)tx.commit();
        if (kept_) {
            if (auto st = foldForRead(steps); !st) return st.error();
        }
        if (auto st = tx.begin(); !st) return st.error();
        if (!kept_) return state;
        auto now = keptState(db_);
        if (!now) return now.error();
        state = *now;
        if (!state.filled || !settled || state.settled || attempt == 2 || steps == 0) return state;
    }
}

Result<bool> Store::FoldStep() {
    std::lock_guard lock(mu_);
    if (!kept_) {
        auto has = checkKeptTables(db_);
        if (!has) return has.error();
        kept_ = *has == KeptCheck::exact;
        if (!kept_) return false;
    }
    sqlite::Conn* w = folder();
    if (!w) return false;
    auto more = foldStep(*w, true);
    struct stat wal{};
    if (more && !*more && ::stat((path_ + "-wal").c_str(), &wal) == 0 && wal.st_size > kWALLimit) {
        // A fill or a long log grew the WAL beside a reader holding an old snapshot, and a checkpoint
        // only cuts it back to the limit once it can start the WAL over. With nothing left to fold,
        // give the space back now; never waiting: a reader still on an older snapshot leaves it to a
        // later step.
        const int wait = w->lockWait();
        w->waitForLocks(0);
        (void)w->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        w->waitForLocks(wait);
    }
    return more;
}

// A search. Most words that match at all fill a page among the newest rows of the range: the plain
// statement, stopped at the oldest of those rows, gives the answer then (every other row is older
// than all of them) and reads no more rows than it would have. Otherwise the index names the rows
// that can match and the conditions decide. Neither reads the whole table, and both apply exactly
// the conditions of the plain statement. Without a filled index the plain statement runs.
Result<std::vector<Entry>> Store::search(const std::string& where, const std::vector<std::string>& args,
                                         const std::string& range, const std::vector<std::string>& rangeArgs,
                                         const std::string& query, int limit) {
    const std::size_t expected = static_cast<std::size_t>(std::min(limit, 1000));
    const std::string select = std::string(kEntrySelect) + " WHERE ";
    const std::string order = " ORDER BY occurred_at DESC,id DESC LIMIT ? OFFSET ?";
    auto run = [&](const std::string& sql, const std::vector<std::string>& before) -> Result<std::vector<Entry>> {
        auto stmt = db_.prepare(sql);
        if (!stmt) return stmt.error();
        for (const auto& a : before) stmt->bind(a);
        for (const auto& a : args) stmt->bind(a);
        stmt->bind(int64_t{limit}).bind(int64_t{0});
        return readAll<Entry>(*stmt, scan, expected);
    };
    std::optional<SearchMatch> match = searchMatch(query);
    if (!match) return run(select + where + order, {});
    sqlite::Transaction tx(db_);
    auto state = beginKept(tx, false);
    if (!state) return state.error();
    if (!state->filled) return run(select + where + order, {});

    const int64_t window = std::clamp<int64_t>(int64_t{limit} * 20, 5000, 20000);
    std::string edgeAt, edgeID;
    {
        auto edge = db_.prepare("SELECT occurred_at, id FROM entries WHERE " + range +
                                " ORDER BY occurred_at DESC,id DESC LIMIT 1 OFFSET ?");
        if (!edge) return edge.error();
        for (const auto& a : rangeArgs) edge->bind(a);
        edge->bind(window - 1);
        auto row = edge->step();
        if (!row) return row.error();
        if (!*row) return run(select + where + order, {});  // the range is smaller than the window
        edgeAt = edge->text(0);
        edgeID = edge->text(1);
    }
    auto newest = run(select + "(occurred_at,id) >= (?,?) AND " + where + order, {edgeAt, edgeID});
    if (!newest || newest->size() >= static_cast<std::size_t>(limit)) return newest;
    // A quarter of a page in the window: at that density the scan fills the page within a few
    // windows more, sooner than the index's rows could be read one by one.
    if (newest->size() * 4 >= static_cast<std::size_t>(limit)) return run(select + where + order, {});
    // Reading each row the index names costs more than reading on in time order when it names many
    // (a common word under a narrow tag): past a few windows' worth, the scan it is.
    const int64_t most = window * 4;
    auto named = db_.prepare(std::string("SELECT count(*) FROM (SELECT rowid FROM ") + match->table + " WHERE " +
                             match->table + " MATCH ? LIMIT ?)");
    if (!named) return named.error();
    named->bind(match->match).bind(most + 1);
    auto counted = named->step();
    if (!counted) return counted.error();
    if (named->integer(0) > most) return run(select + where + order, {});
    return run(select + "rowid IN (" + searchCandidates(*match) + ") AND " + where + order, {match->match});
}

}  // namespace tavrick::journal
