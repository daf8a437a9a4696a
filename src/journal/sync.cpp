/*
 * Exchanges journal changes between devices through a shared folder of numbered segment files. Run
 * stamps the local changes, writes them into this device's own folder, applies the other devices'
 * segments in number order, and writes once more if applying made conflict copies. Progress lives
 * in the database, as exported and next_seq for this device and applied for each peer, so a run
 * that stops midway is taken up by the next one. Device creates the sync tables when they are
 * missing, and Run, SetFolder and SetName go through it first; Pending and LastResult query those
 * tables without creating them.
 */
#include "journal/sync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/clock.h"
#include "core/files.h"
#include "core/text.h"
#include "journal/sync_rows.h"
#include "journal/sync_segment.h"

namespace tavrick::journal {

using core::Error;
using core::Result;
using core::Status;

namespace {

// The buffer starts zeroed and its last byte is withheld from the call, so even a name cut short
// ends with a null.
std::string hostName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "this computer";
    return buf;
}

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be looked
// up gives false.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One write transaction with the triggers' log switched off for its writes (see sync_rows.h).
Status inApply(sqlite::Conn& db, const std::function<Status(syncdb::DeviceRow&)>& fn) {
    sqlite::Transaction tx(db);
    if (auto st = tx.begin(true); !st) return st;
    auto dev = syncdb::device(db);
    if (!dev) return dev.error();
    // Comes before stamp so that stamp's own writes also run with the log off. Local changes are
    // stamped before fn writes anything.
    if (auto st = syncdb::beginApply(db); !st) return st;
    if (auto st = syncdb::stamp(db, *dev); !st) return st;
    // Covers the early returns. It is declared after tx, so the statements are released before the
    // transaction goes out of scope.
    struct Release {
        ~Release() { syncdb::releaseStatements(); }
    } release;
    if (auto st = fn(*dev); !st) return st;
    if (auto st = syncdb::endApply(db); !st) return st;
    // Called by hand because the guard above would run only after the commit.
    syncdb::releaseStatements();
    return tx.commit();
}

// Gives no value when the file cannot be opened or reading it breaks off. An empty file gives an
// empty text, because only the input stream's state is checked.
std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

// The rows a segment announces in its first line (0 when it cannot be read yet), for the progress.
int64_t announcedRows(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) return 0;
    // With exceptions turned off, a line that does not parse gives a discarded value, which is not
    // an object and so falls into the return of 0.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("rows") || !j["rows"].is_number_integer()) return 0;
    return std::max<int64_t>(0, j["rows"].get<int64_t>());
}

// The numbers are kept sorted so that Run can ask with upper_bound whether anything comes after a
// gap.
struct PeerFolder {
    std::string id;
    std::set<int64_t> seqs;
};

// The other devices' folders and their complete-looking segment names; conflict copies are noted
// and passed by, and so is everything else (a sync tool's temporary files, notes of the user).
std::vector<PeerFolder> listPeers(const std::string& folder, const std::string& self, std::vector<std::string>& notes) {
    namespace fs = std::filesystem;
    std::vector<PeerFolder> out;
    std::error_code ec;
    // The error_code forms end the listing when the folder cannot be read, where the plain ones
    // would throw.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string id = it->path().filename().string();
        // An error from is_directory passes over this entry alone, since increment sets ec anew.
        if (id == self || !validDeviceID(id) || !it->is_directory(ec)) continue;
        PeerFolder p{id, {}};
        // A separate code, so a device folder that cannot be listed does not end the outer loop.
        // Such a device is kept with the names read so far.
        std::error_code ec2;
        for (fs::directory_iterator f(it->path(), ec2), fend; !ec2 && f != fend; f.increment(ec2)) {
            std::string name = f->path().filename().string();
            if (auto seq = segmentSeq(name)) {
                p.seqs.insert(*seq);
            } else if (isConflictCopy(name)) {
                notes.push_back("ignored " + id + "/" + name + ": a copy the sync tool made; the original is used");
            }
        }
        out.push_back(std::move(p));
    }
    // Directory order is unspecified; sorting by id makes Run work through the devices in a fixed
    // order.
    std::sort(out.begin(), out.end(), [](const PeerFolder& a, const PeerFolder& b) { return a.id < b.id; });
    return out;
}

// Gives 0 for an empty or unreadable folder, so numbering can start at 1. With next_seq at 5 and a
// file 5 already there, this returns 5 and Run picks 6.
int64_t highestSeq(const std::string& dir) {
    namespace fs = std::filesystem;
    int64_t high = 0;
    std::error_code ec;
    for (fs::directory_iterator f(dir, ec), end; !ec && f != end; f.increment(ec)) {
        if (auto seq = segmentSeq(f->path().filename().string())) high = std::max(high, *seq);
    }
    return high;
}

}  // namespace

// The first look needs no write transaction, so once the tables exist a call only reads.
// Installing happens inside a write transaction, after a second look.
Result<SyncDevice> Sync::Device() {
    SyncDevice out;
    auto st = store_.withConnection([&](sqlite::Conn& db) -> Status {
        auto has = syncdb::installed(db);
        if (!has) return has.error();
        if (!*has) {
            sqlite::Transaction tx(db);
            if (auto began = tx.begin(true); !began) return began;
            // Another program may have set it up while this one waited for the lock.
            has = syncdb::installed(db);
            if (!has) return has.error();
            if (!*has) {
                if (auto made = syncdb::install(db, hostName()); !made) return made;
            }
            if (auto done = tx.commit(); !done) return done;
        }
        auto dev = syncdb::device(db);
        if (!dev) return dev.error();
        out = {dev->ID, dev->Name, dev->Folder};
        return core::ok();
    });
    if (!st) return st.error();
    return out;
}

// Only looks: unlike Device, it leaves a database without the sync tables as it is.
Result<bool> Sync::Installed() {
    bool has = false;
    auto st = store_.withConnection([&](sqlite::Conn& db) -> Status {
        auto r = syncdb::installed(db);
        if (!r) return r.error();
        has = *r;
        return core::ok();
    });
    if (!st) return st.error();
    return has;
}

// The path is stored in absolute form, so a later run started from another directory finds the
// same folder.
Status Sync::SetFolder(const std::string& folder) {
    auto abs = core::absolutePath(folder);
    if (!abs) return abs.error();
    if (!isDirectory(*abs)) return Error("sync folder " + core::quote(*abs) + " is not a folder");
    // A sync tool copies a live database and its -wal at different moments: the classic corruption.
    const std::string& dbPath = store_.Path();
    // The added slash keeps /data/sync from matching /data/sync2/journal.db. The root is tested
    // apart, because "//" would match no ordinary path.
    if (dbPath.rfind(*abs + "/", 0) == 0 || *abs == "/") {
        return Error("the sync folder must not hold the journal database itself (" + dbPath + ")");
    }
    // Makes sure the device row exists; on an empty table the UPDATE below would change nothing
    // and still succeed.
    if (auto dev = Device(); !dev) return dev.error();
    return store_.withConnection([&](sqlite::Conn& db) -> Status {
        auto stmt = db.prepare("UPDATE sync_device SET folder=?");
        if (!stmt) return stmt.error();
        stmt->bind(*abs);
        return stmt->run();
    });
}

Status Sync::SetName(const std::string& name) {
    std::string trimmed(core::trimSpace(name));
    // The checks apply to the trimmed name, which is also what gets stored. Run puts it into each
    // segment it writes.
    if (trimmed.empty() || trimmed.find_first_of("\r\n") != std::string::npos || !core::validUTF8(trimmed)) {
        return Error("device name must be one non-empty line");
    }
    if (auto dev = Device(); !dev) return dev.error();
    return store_.withConnection([&](sqlite::Conn& db) -> Status {
        auto stmt = db.prepare("UPDATE sync_device SET name=?");
        if (!stmt) return stmt.error();
        stmt->bind(trimmed);
        return stmt->run();
    });
}

// Errors before finish is defined go straight back to the caller; from then on, every way out
// passes through finish, which records the outcome. A segment that cannot be applied yet becomes a
// note and stops its own device only, while a failure of the database or of writing a segment ends
// the run.
Result<SyncReport> Sync::Run(const SyncProgress& progress) {
    auto me = Device();
    if (!me) return me.error();
    if (me->Folder.empty()) return Error("no sync folder set (tavrick sync --folder DIR)");
    if (!isDirectory(me->Folder)) return Error("sync folder " + core::quote(me->Folder) + " is not reachable");
    const std::string own = me->Folder + "/" + me->ID;
    // The folder must exist before writeOut looks for the highest number in it and writes there.
    if (auto made = core::makeDirs(own, 0700); !made) return made.error();

    SyncReport report;
    // Stores one line about the run for LastResult. A failure to store it is ignored so that it
    // does not replace the run's own result. On an error the report and its notes are not
    // returned.
    auto finish = [&](const Status& st) -> Result<SyncReport> {
        std::string line = st ? "ok: wrote " + std::to_string(report.RowsWritten) + " changes, applied " +
                                    std::to_string(report.RowsApplied) + " from " +
                                    std::to_string(report.SegmentsApplied) + " segments" +
                                    (report.Notes.empty() ? "" : ", " + std::to_string(report.Notes.size()) + " notes")
                              : "failed: " + st.error().message();
        (void)store_.withConnection([&](sqlite::Conn& db) -> Status {
            auto stmt = db.prepare("UPDATE sync_device SET last_result=?, last_at=?");
            if (!stmt) return stmt.error();
            stmt->bind(line).bind(syncTime(core::now()));
            return stmt->run();
        });
        if (!st) return st.error();
        return report;
    };

    // This device's changes: stamped, then written out a segment at a time.
    if (auto st = store_.withConnection([](sqlite::Conn& db) { return inApply(db, [](syncdb::DeviceRow&) { return core::ok(); }); });
        !st) {
        return finish(st);
    }
    // Counted after the stamping, so fresh local changes are included. It only feeds the progress
    // display, so a failed count leaves 0 and the run goes on.
    int64_t pendingTotal = 0;
    (void)store_.withConnection([&](sqlite::Conn& db) -> Status {
        auto stmt = db.prepare("SELECT count(*) FROM sync_rows WHERE lseq > (SELECT exported FROM sync_device)");
        if (!stmt) return stmt.error();
        if (auto row = stmt->step(); row && *row) pendingTotal = stmt->integer(0);
        return core::ok();
    });
    // Writes one segment per round until no rows are left beyond exported. Each round reads the
    // rows, writes the file, and only then moves exported forward. If the program stops between
    // the last two steps, the rows go out again under a new number; the opposite order could mark
    // rows as sent that never reached the folder.
    auto writeOut = [&]() -> Status {
        for (bool more = true; more;) {
            auto st = store_.withConnection([&](sqlite::Conn& db) -> Status {
                sqlite::Transaction read(db);
                if (auto began = read.begin(); !began) return began;
                auto dev = syncdb::device(db);
                if (!dev) return dev.error();
                // Handed to localVersions along with the present mark; what it holds afterwards is
                // stored as the new exported.
                int64_t last = dev->Exported;
                auto rows = syncdb::localVersions(db, dev->Exported, kSyncSegmentRows, last);
                syncdb::releaseStatements();
                if (!rows) return rows.error();
                if (auto done = read.commit(); !done) return done;
                // Ends the loop, and also means that a run with nothing new writes no file.
                if (rows->empty()) {
                    more = false;
                    return core::ok();
                }
                // Never reuse a number: a segment written before a crash, not yet recorded here, may
                // already have reached other devices.
                int64_t seq = std::max(dev->NextSeq, highestSeq(own) + 1);
                Segment seg{kSyncFormat, dev->ID, dev->Name, seq, syncTime(core::now()), std::move(*rows)};
                const int64_t n = static_cast<int64_t>(seg.Rows.size());
                if (auto wrote = writeSegmentFile(own, seq, encodeSegment(seg)); !wrote) return wrote;
                sqlite::Transaction tx(db);
                if (auto began = tx.begin(true); !began) return began;
                auto stmt = db.prepare("UPDATE sync_device SET exported=?, next_seq=?");
                if (!stmt) return stmt.error();
                // Both values change in one statement, so the mark and the next number move
                // together.
                stmt->bind(last).bind(seq + 1);
                if (auto ran = stmt->run(); !ran) return ran;
                if (auto done = tx.commit(); !done) return done;
                ++report.SegmentsWritten;
                report.RowsWritten += n;
                // The second writeOut sends rows that were not in pendingTotal, so the total is
                // raised to at least the number written.
                if (progress) progress("write", report.RowsWritten, std::max(pendingTotal, report.RowsWritten));
                return core::ok();
            });
            if (!st) return st;
        }
        return core::ok();
    };
    if (auto st = writeOut(); !st) return finish(st);

    // The other devices' segments, each device's in its order.
    auto peers = listPeers(me->Folder, me->ID, report.Notes);
    // Points into peers, which must stay unchanged while work is in use.
    struct Next {
        const PeerFolder* peer;
        int64_t applied;
    };
    std::vector<Next> work;
    int64_t applyTotal = 0;
    for (const auto& p : peers) {
        // A device with no row in sync_peers starts at 0, so its segment 1 is the first one
        // wanted.
        int64_t applied = 0;
        auto st = store_.withConnection([&](sqlite::Conn& db) -> Status {
            auto stmt = db.prepare("SELECT applied FROM sync_peers WHERE dev=?");
            if (!stmt) return stmt.error();
            stmt->bind(p.id);
            auto row = stmt->step();
            if (!row) return row.error();
            if (*row) applied = stmt->integer(0);
            return core::ok();
        });
        if (!st) return finish(st);
        work.push_back({&p, applied});
        // Adds up every file after the applied mark, even those beyond a gap, so the total can be
        // more than this run applies.
        for (auto it = p.seqs.upper_bound(applied); it != p.seqs.end(); ++it) {
            applyTotal += announcedRows(me->Folder + "/" + p.id + "/" + segmentName(*it));
        }
    }
    int64_t applyDone = 0;
    for (auto& w : work) {
        const PeerFolder& p = *w.peer;
        // Has no end condition: it leaves at the first number that is absent, incomplete or
        // refused, so one device's segments are applied without gaps. With applied at 3 and files
        // 4, 5 and 7, it applies 4 and 5, finds no 6, notes the wait because 7 is there, and goes
        // on to the next device.
        for (int64_t seq = w.applied + 1;; ++seq) {
            if (!p.seqs.count(seq)) {
                // When nothing comes after the absent number, the device is simply up to date and
                // no note is made.
                if (p.seqs.upper_bound(seq) != p.seqs.end()) {
                    report.Notes.push_back("waiting for segment " + std::to_string(seq) + " of device " + p.id +
                                           " (later ones have arrived); will retry");
                }
                break;
            }
            const std::string path = me->Folder + "/" + p.id + "/" + segmentName(seq);
            auto bytes = readWhole(path);
            DecodedSegment d;
            if (!bytes) {
                d.State = SegmentState::Incomplete;
                d.Why = "unreadable";
            } else {
                // The device id and number from the path are passed along with the bytes to be
                // decoded.
                d = decodeSegment(*bytes, p.id, seq);
            }
            if (d.State != SegmentState::Ok) {
                std::string why = d.State == SegmentState::Incomplete ? d.Why + " (still being copied?)" : d.Why;
                report.Notes.push_back("skipped segment " + std::to_string(seq) + " of device " + p.id + ": " + why +
                                       "; will retry");
                // The applied mark has not moved, so the next run starts again at this same
                // number.
                break;
            }
            // Stays false when another program has already applied the segment, so the report does
            // not count it. rowError tells a row that was refused from a failure of the database
            // itself.
            bool applied = false;
            std::string rowError;
            auto st = store_.withConnection([&](sqlite::Conn& db) -> Status {
                // The rows and the new applied mark are committed together. A refused row returns
                // before the commit, so the segment counts as applied in full or not at all.
                return inApply(db, [&](syncdb::DeviceRow& dev) -> Status {
                    // Read again inside the write transaction, because the value in work dates
                    // from before the loop and another program may have moved on.
                    auto stmt = db.prepare("SELECT applied FROM sync_peers WHERE dev=?");
                    if (!stmt) return stmt.error();
                    stmt->bind(p.id);
                    auto row = stmt->step();
                    if (!row) return row.error();
                    // Another program applied it meanwhile: nothing to do.
                    if (*row && stmt->integer(0) >= seq) return core::ok();
                    syncdb::Applier applier(db, dev);
                    int64_t n = 0;
                    for (const auto& r : d.Seg.Rows) {
                        if (auto one = applier.apply(r); !one) {
                            rowError = one.error().message();
                            return one;
                        }
                        // Reports every 256 rows: a segment of 600 reports at 256 and 512, and the
                        // call after the segment brings it to 600.
                        if (++n % 256 == 0 && progress) progress("apply", applyDone + n, std::max(applyTotal, applyDone + n));
                    }
                    // The first segment of a device inserts its row, later ones update it, so a
                    // changed device name is taken over as well.
                    auto put = db.prepare(
                        "INSERT INTO sync_peers (dev, name, applied, last_segment_at) VALUES (?,?,?,?)"
                        " ON CONFLICT (dev) DO UPDATE SET name=excluded.name, applied=excluded.applied,"
                        " last_segment_at=excluded.last_segment_at");
                    if (!put) return put.error();
                    put->bind(p.id).bind(d.Seg.Name).bind(seq).bind(d.Seg.WrittenAt);
                    if (auto ran = put->run(); !ran) return ran;
                    // Counted before inApply commits. If that commit fails, the run ends with an
                    // error and this count is not returned.
                    report.ConflictCopies += applier.conflictCopies();
                    applied = true;
                    return core::ok();
                });
            });
            // Only a refused row is turned into a note and left for a later run; any other error
            // goes to finish below.
            if (!st && !rowError.empty()) {
                report.Notes.push_back("skipped segment " + std::to_string(seq) + " of device " + p.id + ": " +
                                       rowError + " (written by a newer Tavrick?); will retry");
                break;
            }
            if (!st) return finish(st);
            // Moves on even when another program applied the segment, because its announced rows
            // are part of applyTotal. The report counts just what this run applied.
            applyDone += static_cast<int64_t>(d.Seg.Rows.size());
            if (applied) {
                ++report.SegmentsApplied;
                report.RowsApplied += static_cast<int64_t>(d.Seg.Rows.size());
            }
            if (progress) progress("apply", applyDone, std::max(applyTotal, applyDone));
        }
    }
    // Conflict copies made while applying are this device's new rows: out with this run.
    if (report.ConflictCopies > 0) {
        if (auto st = writeOut(); !st) return finish(st);
    }
    // Notes do not make the run a failure; the stored line gives their number.
    return finish(core::ok());
}

Result<std::vector<SyncPeer>> Sync::Peers() {
    std::vector<SyncPeer> out;
    auto st = store_.withConnection([&](sqlite::Conn& db) -> Status {
        auto has = syncdb::installed(db);
        if (!has) return has.error();
        // Without the sync tables there are no peers yet: an empty list, not an error.
        if (!*has) return core::ok();
        auto stmt = db.prepare("SELECT dev, name, applied, last_segment_at FROM sync_peers ORDER BY name, dev");
        if (!stmt) return stmt.error();
        for (;;) {
            auto row = stmt->step();
            if (!row) return row.error();
            if (!*row) return core::ok();
            out.push_back({std::string(stmt->text(0)), std::string(stmt->text(1)), stmt->integer(2),
                           std::string(stmt->text(3))});
        }
    });
    if (!st) return st.error();
    return out;
}

Result<int64_t> Sync::Pending() {
    int64_t n = 0;
    auto st = store_.withConnection([&](sqlite::Conn& db) -> Status {
        auto stmt = db.prepare(
            "SELECT (SELECT count(*) FROM sync_rows WHERE lseq > (SELECT exported FROM sync_device))"
            " + (SELECT count(*) FROM (SELECT DISTINCT tbl, id FROM sync_log))");
        if (!stmt) return stmt.error();
        auto row = stmt->step();
        if (!row) return row.error();
        n = stmt->integer(0);
        return core::ok();
    });
    if (!st) return st.error();
    return n;
}

// Gives the line and the time that finish stored in the last run that reached it. Both stay empty
// when there is no device row.
Result<std::pair<std::string, std::string>> Sync::LastResult() {
    std::pair<std::string, std::string> out;
    auto st = store_.withConnection([&](sqlite::Conn& db) -> Status {
        auto stmt = db.prepare("SELECT last_result, last_at FROM sync_device");
        if (!stmt) return stmt.error();
        auto row = stmt->step();
        if (!row) return row.error();
        if (*row) out = {std::string(stmt->text(0)), std::string(stmt->text(1))};
        return core::ok();
    });
    if (!st) return st.error();
    return out;
}

}  // namespace tavrick::journal
