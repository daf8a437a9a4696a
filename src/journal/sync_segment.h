// The segment file: one device's changes, written once and never changed.
//
//   <folder>/<device id>/seg-000000000007.jsonl
//
// UTF-8 JSON, one object per line, each line ending in a line feed:
//   {"format":1,"device":"<id>","name":"<device name>","seq":7,"rows":2,"written_at":"<UTC>"}
//   {"t":"todos","id":"<row id>","vv":"<dev>:3,<dev>:1","at":"<edit time>","dev":"<editing device>","row":{...}}
//   {"t":"entries","id":"<row id>","vv":"...","at":"...","dev":"...","row":null}          (deleted)
//   {"end":2,"sha256":"<hex digest of every byte before this line>"}
// "row" holds the row's columns by name; a text that is not valid UTF-8 is written {"hex":"..."}.
// Times are UTC "YYYY-MM-DDTHH:MM:SS.mmmZ". A file without its last line, or whose digest or row
// count differ, is incomplete or corrupt and is not applied. A higher "format" is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/error.h"

namespace tavrick::journal {

inline constexpr int64_t kSyncFormat = 1;

struct SegmentRow {
    std::string Table;
    std::string ID;
    std::string VV;
    std::string At;
    std::string Dev;
    std::optional<nlohmann::json> Row;  // column name → text or null; absent for a delete
};

struct Segment {
    int64_t Format = kSyncFormat;
    std::string Device;
    std::string Name;
    int64_t Seq = 0;
    std::string WrittenAt;
    std::vector<SegmentRow> Rows;
};

std::string encodeSegment(const Segment& s);

enum class SegmentState { Ok, Incomplete, Corrupt, Newer };
struct DecodedSegment {
    SegmentState State = SegmentState::Ok;
    std::string Why;  // for the status line
    Segment Seg;
};
// Checks the digest, the row count, and that the header names this device and number.
DecodedSegment decodeSegment(std::string_view bytes, const std::string& device, int64_t seq);

// "seg-000000000007.jsonl"; segmentSeq reads back exactly that form (anything else: nullopt).
std::string segmentName(int64_t seq);
std::optional<int64_t> segmentSeq(std::string_view name);
// A copy a sync tool made beside a segment when two writers met (Syncthing's .sync-conflict-,
// Dropbox's and Nextcloud's "conflicted copy").
bool isConflictCopy(std::string_view name);

// Writes bytes beside the final name, syncs them to disk, then renames; an existing file is never
// replaced (fails with "segment exists").
core::Status writeSegmentFile(const std::string& dir, int64_t seq, const std::string& bytes);

// 26 characters of the base-32 alphabet, as the device ids are made.
bool validDeviceID(std::string_view id);

// Edit times: UTC with milliseconds, the form SQLite's strftime('%Y-%m-%dT%H:%M:%fZ') gives, so the
// texts order as the times.
std::string syncTime(core::TimePoint t);

// 26 base-32 characters drawn from the SHA-256 of text: the same text gives the same id on every
// device (conflict copies are named this way, so two devices making one make the same).
std::string digestID(std::string_view text);

}  // namespace tavrick::journal
