/*
 * Runs SQL through a connection and its prepared statements, turning SQLite's codes into Error
 * values. Conn::prepare hands out a Stmt that points back to its Conn, so the Conn must stay in
 * place while the Stmt is stepped. Failures of prepare, step and exec leave their code in the
 * connection's failure_, which a later success does not clear. A wait for a lock runs inside those
 * calls, through the busy handler that waitForLocks installs.
 */
#include "journal/sqlite.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "journal/text_fold.h"

namespace tavrick::journal::sqlite {

Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        if (stmt_) sqlite3_finalize(stmt_);
        conn_ = o.conn_;
        // Emptying the source keeps its destructor from finalizing the handle that now belongs
        // here.
        stmt_ = std::exchange(o.stmt_, nullptr);
        next_ = o.next_;
        bindError_ = o.bindError_;
    }
    return *this;
}

Stmt::~Stmt() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Stmt& Stmt::bind(std::string_view text) {
    int rc = sqlite3_bind_text64(stmt_, next_++, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    // The first failure is kept for step(), and next_ has moved on regardless, so later values
    // still land on their own parameters.
    if (rc != SQLITE_OK && bindError_ == SQLITE_OK) bindError_ = rc;
    return *this;
}

Stmt& Stmt::bindView(std::string_view text) {
    int rc = sqlite3_bind_text64(stmt_, next_++, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK && bindError_ == SQLITE_OK) bindError_ = rc;
    return *this;
}
Stmt& Stmt::bind(int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, next_++, value);
    if (rc != SQLITE_OK && bindError_ == SQLITE_OK) bindError_ = rc;
    return *this;
}

Stmt& Stmt::bindNull() {
    int rc = sqlite3_bind_null(stmt_, next_++);
    if (rc != SQLITE_OK && bindError_ == SQLITE_OK) bindError_ = rc;
    return *this;
}


Result<bool> Stmt::step() {
    // Without this check the statement would run with NULL in place of the value that failed to
    // bind.
    if (bindError_ != SQLITE_OK) {
        conn_->failure_ = bindError_;
        return Error(sqlite3_errstr(bindError_));
    }
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return conn_->failed(rc);
}

Status Stmt::run() {
    for (;;) {
        auto more = step();
        if (!more) return more.error();
        if (!*more) return core::ok();
    }
}

void Stmt::reset() {
    // The result is dropped because sqlite3_reset only repeats the error that step() already
    // returned.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    next_ = 1;
    bindError_ = SQLITE_OK;
}

std::string_view Stmt::text(int col) const {
    // The text is fetched before its length, since fetching may convert the value and change its
    // size. The view lasts until the next step or reset; NULL gives an empty one.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}

std::optional<std::string> Stmt::optionalText(int col) const {
    if (isNull(col)) return std::nullopt;
    return std::string(text(col));
}

int64_t Stmt::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

bool Stmt::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

Conn::~Conn() { (void)close(); }

// The owner serialises every use of a connection (the store's mutex), so SQLite's own per-call
// locking is not needed.
Status Conn::open(const std::string& path, bool readOnly) {
    const int mode = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), &db_, mode | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        failure_ = rc;
        // A failed open usually still yields a handle, which holds the message and must be closed;
        // the message is read first.
        Error err = db_ ? lastError() : Error(sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return err;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Every connection's statements may fold text as a search does (List's condition, the index's
    // upkeep).
    if (rc = registerTextFunctions(db_); rc != SQLITE_OK) {
        Error err(sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return err;
    }
    return core::ok();
}

Status Conn::close() {
    if (!db_) return core::ok();
    // With statements still unfinalized, SQLite puts off the real close until the last one goes;
    // db_ is cleared at once, so prepare and exec refuse from here on.
    int rc = sqlite3_close_v2(db_);
    db_ = nullptr;
    if (rc != SQLITE_OK) return Error(sqlite3_errstr(rc));
    return core::ok();
}

Result<Stmt> Conn::prepare(std::string_view sql) {
    if (!db_) return Error("sql: database is closed");
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement of sql is compiled; scripts go through exec.
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return failed(rc);
    return Stmt(this, stmt);
}

Status Conn::exec(const std::string& sql) {
    if (!db_) return Error("sql: database is closed");
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        // The script stops at its first failing statement, and earlier ones stay done unless a
        // transaction encloses them.
        failure_ = sqlite3_extended_errcode(db_);
        Error err(msg ? msg : sqlite3_errstr(rc));
        sqlite3_free(msg);
        return err;
    }
    return core::ok();
}

Error Conn::failed(int rc) {
    failure_ = db_ ? sqlite3_extended_errcode(db_) : rc;
    // The connection may have no error recorded for this call, so the returned code stands in.
    if (failure_ == SQLITE_OK) failure_ = rc;
    return lastError();
}

// SQLite's own busy handler sleeps through the whole time-out whatever sqlite3_interrupt says.
int Conn::busy(void* p, int count) {
    auto* c = static_cast<Conn*>(p);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts from 0 for each new wait, so the clock restarts here and only interrupts after
    // this point end the wait.
    if (count == 0) {
        c->waitFrom_ = now;
        c->seenInterrupts_ = c->interrupts_ ? c->interrupts_->load() : 0;
    }
    if (c->interrupts_ && c->interrupts_->load() != c->seenInterrupts_) return 0;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - c->waitFrom_).count();
    if (waited >= c->waitMs_) return 0;
    // As SQLite's: short sleeps first, then 25 ms at most, so a lock freed between two steps of
    // another program is seen soon.
    static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25};
    const int delay = count < 7 ? kDelays[count] : 25;
    // The last sleep is cut to the time left: with waitMs_ 5000 and 4990 waited, it lasts 10 ms,
    // not 25.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(delay, c->waitMs_ - waited)));
    return 1;
}

void Conn::waitForLocks(int ms, const std::atomic<uint64_t>* interrupts) {
    waitMs_ = ms;
    if (interrupts) interrupts_ = interrupts;
    if (db_) sqlite3_busy_handler(db_, ms > 0 ? &Conn::busy : nullptr, this);
}

// Rows written by triggers are not counted, so EntryInserter can read 1 as its own row having gone
// in.
int64_t Conn::changes() const { return sqlite3_changes64(db_); }

Error Conn::lastError() const { return Error(sqlite3_errmsg(db_)); }

Transaction::~Transaction() {
    if (active_) (void)conn_.exec("ROLLBACK");
}

Status Transaction::begin(bool immediate) {
    auto st = conn_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    // After a failed BEGIN the destructor must not roll back a transaction that this object did
    // not start.
    active_ = st.ok();
    return st;
}

Status Transaction::commit() {
    auto st = conn_.exec("COMMIT");
    // A COMMIT that fails, as on a busy lock, can leave the transaction open; active_ then stays
    // true and the destructor rolls back.
    if (st) active_ = false;
    return st;
}

}  // namespace tavrick::journal::sqlite
