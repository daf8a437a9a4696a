// A small RAII layer over the SQLite C API: one connection, prepared statements, transactions.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tavrick::journal::sqlite {

using core::Error;
using core::Result;
using core::Status;

class Conn;

// One prepared statement. Bind values with bind() (1-based, in order), then step() until it
// returns false. Errors carry SQLite's own message unchanged.
class Stmt {
public:
    Stmt() = default;
    Stmt(Stmt&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Stmt& operator=(Stmt&& o) noexcept;
    ~Stmt();

    Stmt& bind(std::string_view text);
    // Binds the text without copying it: it must stay unchanged until the statement is reset.
    Stmt& bindView(std::string_view text);
    Stmt& bind(int64_t value);
    Stmt& bindNull();
    // A bind that failed (out of range) is reported by the next step().

    // True while a row is available; an error ends the iteration.
    Result<bool> step();
    // Runs to completion; for statements without result rows.
    Status run();
    // Makes the statement ready to run again with new values.
    void reset();

    std::string_view text(int col) const;
    std::optional<std::string> optionalText(int col) const;
    int64_t integer(int col) const;
    bool isNull(int col) const;

private:
    friend class Conn;
    Stmt(Conn* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
    Conn* conn_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int next_ = 1;
    int bindError_ = SQLITE_OK;
};

class Conn {
public:
    Conn() = default;
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn();

    // Opens (and creates) the file for reading and writing; or, readOnly, an existing file for reading.
    Status open(const std::string& path, bool readOnly = false);
    Status close();
    bool isOpen() const { return db_ != nullptr; }

    Result<Stmt> prepare(std::string_view sql);
    // Runs every statement of a script; for scripts without bound values.
    Status exec(const std::string& sql);
    // Rows changed by the last INSERT/UPDATE/DELETE.
    int64_t changes() const;

    Error lastError() const;
    // SQLite's code (extended) of the last call of this connection that failed. SQLite's own
    // sqlite3_errcode is reset by the next call, such as the ROLLBACK that follows a failed write.
    int failure() const { return failure_; }
    // True when the file could not be opened for writing and SQLite fell back to reading it.
    bool readOnly() const { return db_ && sqlite3_db_readonly(db_, "main") == 1; }
    sqlite3* handle() const { return db_; }

    // Waits up to ms for a lock another connection holds (SQLite's busy time-out), in short sleeps,
    // and gives up early once *interrupts moves (the owner's Interrupt, from any thread).
    void waitForLocks(int ms, const std::atomic<uint64_t>* interrupts = nullptr);
    int lockWait() const { return waitMs_; }

private:
    friend class Stmt;
    static int busy(void* self, int count);
    Error failed(int rc);
    sqlite3* db_ = nullptr;
    int failure_ = SQLITE_OK;
    int waitMs_ = 0;
    const std::atomic<uint64_t>* interrupts_ = nullptr;
    uint64_t seenInterrupts_ = 0;
    std::chrono::steady_clock::time_point waitFrom_;
};

// BEGIN on construction; rolls back in the destructor unless commit() succeeded.
class Transaction {
public:
    explicit Transaction(Conn& conn) : conn_(conn) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // immediate takes the write lock at once, so a transaction that reads before it writes cannot
    // fail at its first write when another connection wrote in between (WAL snapshots).
    Status begin(bool immediate = false);
    Status commit();

private:
    Conn& conn_;
    bool active_ = false;
};

}  // namespace tavrick::journal::sqlite
