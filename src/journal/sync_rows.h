// The database side of sync (internal to the journal layer): its tables and triggers, the versions
// of rows, stamping local writes, and applying one segment's rows.
//
//   sync_device  this device: id, name, folder, counters (one row)
//   sync_log     written by triggers on entries, todos and recaps: which row, when
//   sync_rows    the version of every row: vector, edit time, editing device; lseq orders this
//                device's versions not yet written to the folder
//   sync_peers   other devices: name, how many of their segments are applied
//   sync_apply   holds a row only inside an apply transaction, so the triggers leave applied
//                writes out of the log (other connections never see it: the transaction holds
//                the write lock until it ends)
// None of them is ever written to the folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/error.h"
#include "journal/sqlite.h"
#include "journal/sync_segment.h"

namespace tavrick::journal::syncdb {

// Device id → edits of the row made there.
using Vector = std::map<std::string, int64_t>;
std::optional<Vector> parseVector(std::string_view text);
std::string formatVector(const Vector& v);
enum class Order { Equal, Before, After, Concurrent };  // a against b
Order compare(const Vector& a, const Vector& b);

struct DeviceRow {
    std::string ID, Name, Folder;
    int64_t Lseq = 0;      // last local version number given
    int64_t Exported = 0;  // local versions up to this one are in the folder
    int64_t NextSeq = 1;   // the next segment's number
};

// Whether the sync tables exist (nothing is created).
core::Result<bool> installed(sqlite::Conn& db);
// Creates the tables, indexes and triggers, the device row (a new id, the given name) and a first
// version of every row present. Runs in the caller's write transaction.
core::Status install(sqlite::Conn& db, const std::string& name);
core::Result<DeviceRow> device(sqlite::Conn& db);

// Finalizes the statements the calls below keep prepared on this thread; before a transaction ends
// and before the connection closes.
void releaseStatements();

// Within the caller's write transaction: sets the apply flag (triggers stop logging) / clears it.
core::Status beginApply(sqlite::Conn& db);
core::Status endApply(sqlite::Conn& db);

// Turns the logged local writes into new versions of this device. In an apply transaction.
core::Status stamp(sqlite::Conn& db, DeviceRow& dev);

// This device's versions after `after` in order, at most limit, with their rows as they are now.
core::Result<std::vector<SegmentRow>> localVersions(sqlite::Conn& db, int64_t after, int64_t limit, int64_t& last);

// Applies rows of one segment; in an apply transaction, after stamp.
class Applier {
public:
    Applier(sqlite::Conn& db, DeviceRow& dev) : db_(db), dev_(dev) {}
    // Fails on a row this build cannot read (unknown table, malformed vector or values).
    core::Status apply(const SegmentRow& r);
    int64_t conflictCopies() const { return copies_; }

private:
    sqlite::Conn& db_;
    DeviceRow& dev_;
    int64_t copies_ = 0;
};

// The row's columns by name (null when absent), as stored.
core::Result<std::optional<nlohmann::json>> readRow(sqlite::Conn& db, const std::string& table, const std::string& id);

}  // namespace tavrick::journal::syncdb
