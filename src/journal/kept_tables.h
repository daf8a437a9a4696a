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

// Creates the tables, the log and its triggers when missing, in one short write transaction without
// counting any row: the rows present are left to the fill (foldStep). A database this connection
// cannot write now (another connection holding the write lock past the busy time-out, a read-only
// file) is left as it is: reads scan.
core::Status installKeptTables(sqlite::Conn& db);

// Whether the database has them.
core::Result<bool> hasKeptTables(sqlite::Conn& db);

// Where the kept tables stand in the caller's snapshot: filled (every row below the fill frontier has
// been counted) and settled (filled, and no change waits in the log).
struct KeptState {
    bool filled = false;
    bool settled = false;
};
core::Result<KeptState> keptState(sqlite::Conn& db);

// One short write transaction of upkeep: folds up to chunk row ids named in the log, or else (with
// fill) counts up to chunk of the rows not yet counted. True when more work remains (of the log; with
// fill, of either). The tables stay exact after every step, whatever other connections write between.
// A chunk of 1,000 rows holds the write lock about 50 ms on a 2-core machine (the search index's
// trigrams and the JSON of the tags are most of it).
inline constexpr int64_t kFoldChunk = 1000;
core::Result<bool> foldStep(sqlite::Conn& db, bool fill, int64_t chunk = kFoldChunk);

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
