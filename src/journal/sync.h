// One journal on several machines through a folder that a sync tool (Syncthing, Nextcloud, Dropbox, a
// network share) keeps in step. The live database never goes there: each device writes only its own
// files, append-only segments of its changes under <folder>/<device id>/, and applies the other
// devices' segments. The segment format is described in sync_segment.h.
//
// Every row of entries, todos and recaps carries a version: a version vector (edits per device), the
// edit time and the device of its last edit. Writes by every process (the app, tavrick add, the git
// hooks, a sqlite3 shell) are logged by triggers; a sync stamps them with new versions. A segment row
// whose vector dominates the local one replaces it; one the local row dominates changes nothing;
// concurrent versions are resolved the same way on every device (edit beats delete, then later edit
// time, then larger device id), and a losing todo or recap edit is kept as a conflict copy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "journal/store.h"

namespace tavrick::journal {

struct SyncDevice {
    std::string ID;      // 26 base-32 characters, made once
    std::string Name;    // readable, the host name at first
    std::string Folder;  // the synced folder; empty until set
};

// Another device seen in the folder.
struct SyncPeer {
    std::string ID;
    std::string Name;
    int64_t Applied = 0;         // its segments applied here, 1..Applied
    std::string LastSegmentAt;   // when it wrote the last of them (its own clock)
};

struct SyncReport {
    int64_t SegmentsWritten = 0;
    int64_t RowsWritten = 0;
    int64_t SegmentsApplied = 0;
    int64_t RowsApplied = 0;
    int64_t ConflictCopies = 0;
    // One line per segment skipped or waited for, to show and retry later.
    std::vector<std::string> Notes;
};

// Stage and rows of a sync, for a progress bar: writing this device's rows, then applying others'.
using SyncProgress = std::function<void(const char* stage, int64_t done, int64_t total)>;

class Sync {
public:
    explicit Sync(Store& store) : store_(store) {}

    // The device, setting up the sync tables and triggers the first time (the device id is made
    // then, and every row present becomes this device's first version).
    core::Result<SyncDevice> Device();
    // Whether Device has set sync up in this database (nothing is created).
    core::Result<bool> Installed();
    // The folder must exist; the database must not live inside it.
    core::Status SetFolder(const std::string& folder);
    core::Status SetName(const std::string& name);

    // Writes this device's changes since its last segment, then applies every other device's
    // segments not applied yet, each in its own transaction. Segments that cannot be read yet are
    // skipped with a note and read by a later run.
    core::Result<SyncReport> Run(const SyncProgress& progress = {});

    core::Result<std::vector<SyncPeer>> Peers();
    // Local changes not yet written to the folder.
    core::Result<int64_t> Pending();
    // The last run's one-line result and its time ("" before the first).
    core::Result<std::pair<std::string, std::string>> LastResult();

private:
    Store& store_;
};

// Rows per segment: each applies in one short transaction, so the journal stays usable while a
// large first sync runs.
inline constexpr int64_t kSyncSegmentRows = 2000;

}  // namespace tavrick::journal
