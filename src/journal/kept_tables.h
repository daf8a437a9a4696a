// What the database keeps beside the entries so that counts and searches need not read every row: the
// sidebar's counts (entry_counts.cpp), the quarter-hour slots of the day counts (schema_slots.cpp) and
// the search index (entry_search.cpp). Writers only log: triggers on entries add one row per written
// row to entry_changes. Readers fold the log into the tables, and count the rows that were there
// before the tables existed, in short chunks (change_log.cpp, fold.cpp).
#pragma once

#include <cstdint>

#include "core/error.h"
#include "journal/sqlite.h"

namespace tavrick::journal {

// How the database's kept objects compare with what this build makes: none of them, exactly them
// with a stamp that matches the rows (change_log.cpp), or anything else (a part missing or changed,
// an earlier build's, rows renumbered), which cannot be trusted.
enum class KeptCheck { absent, exact, differs };
core::Result<KeptCheck> checkKeptTables(sqlite::Conn& db);

// Unless they are exact, (re)creates the tables, the log and its triggers, in one short write
// transaction without counting any row: the rows present are left to the fill (foldStep). A database
// this connection cannot write now (cannotWrite) is left as it is: reads scan.
core::Status installKeptTables(sqlite::Conn& db);

// Whether the last failure of db was a write it cannot make now (the lock held past the wait, a file
// it may only read, a full disk, an I/O error, an interrupt), after which a read goes on without
// writing.
bool cannotWrite(sqlite::Conn& db);

// Where the kept tables stand in the caller's snapshot: filled (every row up to the fill frontier has
// been counted) and settled (filled, and no change waits in the log).
struct KeptState {
    bool filled = false;
    bool settled = false;
};
core::Result<KeptState> keptState(sqlite::Conn& db);

// One short write transaction of upkeep: folds the log rows of the next rowids it names, or else (with
// fill) counts the next rows not yet counted; at most chunk log rows or rows, and at most about bytes
// of their texts (a row of any size is taken whole). True when more work remains (of the log; with
// fill, of either). The tables stay exact after every step, whatever other connections write between.
// A chunk of 1,000 short rows holds the write lock about 50 ms on a 2-core machine, as do about
// 1 MiB of texts (the search index's trigrams are most of it).
inline constexpr int64_t kFoldChunk = 1000;
inline constexpr int64_t kFoldBytes = int64_t{1} << 20;
core::Result<bool> foldStep(sqlite::Conn& db, bool fill, int64_t chunk = kFoldChunk, int64_t bytes = kFoldBytes);

// The SQL that adds each module's share of the rows in temp.kept_rows (rid, sign, occurred_at, kind,
// tags, summary, details; and slot and reg, worked out by the slots' and the counts' SQL) to its tables: sign +1 adds a row as it is, -1 takes back a row as it was.
const std::string& entryCountsApply();
const std::string& entrySlotsApply();
const std::string& entrySearchApply();
// The tables themselves, empty.
const std::string& entryCountsTables();
const std::string& entrySlotsTables();
const std::string& entrySearchTables();

}  // namespace tavrick::journal
