/*
 * Turns a Segment into the bytes of its file and back, and puts such bytes on disk under a
 * numbered name. encodeSegment builds the header and row lines, then closes them with a line
 * carrying their count and digest; writeSegmentFile stores bytes through a temporary file.
 * decodeSegment goes the other way, checking format, trailer, digest and identity before it reads
 * rows. The helpers cover hex for texts JSON cannot hold, segment names, edit times and ids.
 * Encoder and decoder agree only through the line layout, so a change to one needs the other
 * changed too.
 */
#include "journal/sync_segment.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/files.h"
#include "core/text.h"
#include "core/timefmt.h"

namespace tavrick::journal {

using core::Error;
using core::Status;
using json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kPrefix = "seg-";
constexpr std::string_view kSuffix = ".jsonl";
// Has to match the %012lld in segmentName: segmentSeq accepts names of exactly 4 + 12 + 6 = 22
// characters.
constexpr std::size_t kSeqDigits = 12;

// Gives 64 lower-case digits, the high half of each byte first: 0xaf becomes "af". decodeSegment
// compares the texts exactly, so letter case is part of the format.
std::string sha256Hex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Without indentation, and with line feeds inside texts escaped by JSON, an object fills exactly
// one line. Bytes that are not UTF-8 become the replacement character instead of making dump
// throw.
std::string dumpLine(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

std::string toHex(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Undoes toHex: "c3" gives 12 * 16 + 3 = 195, one byte. An odd length or an upper-case digit gives
// nullopt; an empty text gives an empty string.
std::optional<std::string> fromHex(std::string_view s) {
    if (s.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Texts that are not UTF-8 (JSON cannot hold them) travel as {"hex": ...}, so no byte is replaced.
json encodeRow(const nlohmann::json& row) {
    json out = json::object();
    for (auto it = row.begin(); it != row.end(); ++it) {
        const auto& v = it.value();
        if (v.is_string() && !core::validUTF8(v.get_ref<const std::string&>())) {
            out[it.key()] = json{{"hex", toHex(v.get_ref<const std::string&>())}};
        } else {
            out[it.key()] = v;
        }
    }
    return out;
}

// An object can only mean a hex text, because columns hold text or null. A number, boolean or
// array makes the whole row unreadable instead of being converted.
std::optional<nlohmann::json> decodeRow(const json& row) {
    if (!row.is_object()) return std::nullopt;
    nlohmann::json out = nlohmann::json::object();
    for (auto it = row.begin(); it != row.end(); ++it) {
        const auto& v = it.value();
        if (v.is_object()) {
            auto hex = v.find("hex");
            if (hex == v.end() || !hex->is_string()) return std::nullopt;
            auto bytes = fromHex(hex->get_ref<const std::string&>());
            if (!bytes) return std::nullopt;
            out[it.key()] = std::move(*bytes);
        } else if (v.is_string() || v.is_null()) {
            out[it.key()] = v;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The pointer leads into j, so j must outlive it. A missing key and a value of another type both
// give null.
const std::string* textField(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::string syncTime(core::TimePoint t) {
    // The nine-digit entry form cut to milliseconds.
    std::string nine = core::formatEntryInstant(t);
    // 23 characters reach the third decimal: 10 for the date, 1 for the T, 8 for the time, 1 for
    // the point, 3 digits. The rest is cut, not rounded: .123999999 becomes .123Z.
    return nine.substr(0, 23) + "Z";
}

std::string digestID(std::string_view text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    // Each character takes the low five bits of one digest byte: 0x21 & 31 = 1 gives B. As 256 is
    // a multiple of 32, no letter is favoured.
    for (unsigned int i = 0; i < 26 && i < len; ++i) out += alphabet[md[i] & 31];
    return out;
}

bool validDeviceID(std::string_view id) {
    if (id.size() != 26) return false;
    for (char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'))) return false;
    }
    return true;
}

// The zero padding makes names sort by number; without it 10 would come before 9. segmentSeq reads
// back 1 to 999999999999, and a longer number makes a name it refuses.
std::string segmentName(int64_t seq) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(seq));
    return std::string(kPrefix) + buf + std::string(kSuffix);
}

std::optional<int64_t> segmentSeq(std::string_view name) {
    if (name.size() != kPrefix.size() + kSeqDigits + kSuffix.size()) return std::nullopt;
    // With the length fixed, prefix and suffix cannot overlap and exactly twelve characters lie
    // between them.
    if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) {
        return std::nullopt;
    }
    // Twelve digits stay far below the int64_t limit, so the sum needs no overflow check.
    int64_t seq = 0;
    for (char c : name.substr(kPrefix.size(), kSeqDigits)) {
        if (c < '0' || c > '9') return std::nullopt;
        seq = seq * 10 + (c - '0');
    }
    // Zero is no segment number: DeviceRow starts NextSeq at 1.
    return seq > 0 ? std::optional<int64_t>(seq) : std::nullopt;
}

// The suffix is not tested, so a marker after it counts too: "seg-000000000007.jsonl (conflicted
// copy)" matches.
bool isConflictCopy(std::string_view name) {
    return name.substr(0, kPrefix.size()) == kPrefix &&
           (name.find("sync-conflict") != std::string_view::npos || name.find("conflicted copy") != std::string_view::npos);
}

std::string encodeSegment(const Segment& s) {
    std::string body = dumpLine(json{{"format", s.Format},
                                     {"device", s.Device},
                                     {"name", s.Name},
                                     {"seq", s.Seq},
                                     {"rows", static_cast<int64_t>(s.Rows.size())},
                                     {"written_at", s.WrittenAt}});
    for (const auto& r : s.Rows) {
        json line{{"t", r.Table}, {"id", r.ID}, {"vv", r.VV}, {"at", r.At}, {"dev", r.Dev}};
        // A delete is written as an explicit null. decodeSegment calls a line without "row"
        // corrupt, so damage is not taken for a delete.
        line["row"] = r.Row ? encodeRow(*r.Row) : json(nullptr);
        body += line.dump(-1, ' ', false, json::error_handler_t::replace);
        body += '\n';
    }
    // Taken before the trailer is appended, so it covers the header and rows with their line
    // feeds.
    std::string digest = sha256Hex(body);
    body += dumpLine(json{{"end", static_cast<int64_t>(s.Rows.size())}, {"sha256", digest}});
    return body;
}

// Incomplete means the end of the file is not there; Corrupt means the content contradicts itself
// or its place. After a failure Seg may hold the fields and rows read so far, so look at State
// first.
DecodedSegment decodeSegment(std::string_view bytes, const std::string& device, int64_t seq) {
    DecodedSegment out;
    auto fail = [&](SegmentState state, std::string why) {
        out.State = state;
        out.Why = std::move(why);
        return out;
    };
    // The header first: a newer format is refused even when this build cannot check the rest.
    auto eol = bytes.find('\n');
    if (eol == std::string_view::npos) return fail(SegmentState::Incomplete, "incomplete");
    json header = json::parse(bytes.substr(0, eol), nullptr, false);
    if (header.is_discarded() || !header.is_object()) return fail(SegmentState::Corrupt, "corrupt header");
    auto format = header.find("format");
    if (format == header.end() || !format->is_number_integer()) return fail(SegmentState::Corrupt, "corrupt header");
    if (format->get<int64_t>() > kSyncFormat) return fail(SegmentState::Newer, "written by a newer Tavrick");

    // The trailer: the last complete line, naming the digest of everything before it.
    if (bytes.empty() || bytes.back() != '\n') return fail(SegmentState::Incomplete, "incomplete");
    // Starts before the closing line feed, to find the one that ends the previous line. For
    // "H\nR\nT\n" (6 bytes) the search from index 4 finds 3: the body is "H\nR\n" and the trailer
    // "T\n". A lone header line finds none.
    auto lastStart = bytes.rfind('\n', bytes.size() - 2);
    if (lastStart == std::string_view::npos) return fail(SegmentState::Incomplete, "incomplete");
    std::string_view body = bytes.substr(0, lastStart + 1);
    json trailer = json::parse(bytes.substr(lastStart + 1), nullptr, false);
    const std::string* digest = trailer.is_object() ? textField(trailer, "sha256") : nullptr;
    // A file cut exactly at a line end still closes with a line feed, but its last line is then a
    // row, which has no digest.
    if (!digest || !trailer.contains("end")) return fail(SegmentState::Incomplete, "incomplete");
    if (*digest != sha256Hex(body)) return fail(SegmentState::Corrupt, "corrupt (checksum)");

    const std::string* dev = textField(header, "device");
    const std::string* name = textField(header, "name");
    const std::string* written = textField(header, "written_at");
    auto seqIt = header.find("seq");
    auto rowsIt = header.find("rows");
    if (!dev || !name || !written || seqIt == header.end() || !seqIt->is_number_integer() || rowsIt == header.end() ||
        !rowsIt->is_number_integer()) {
        return fail(SegmentState::Corrupt, "corrupt header");
    }
    // The digest also matches in a file that was renamed or put in another device's folder, so the
    // header is held against what the caller expected.
    if (*dev != device || seqIt->get<int64_t>() != seq) return fail(SegmentState::Corrupt, "misplaced (header names another segment)");
    out.Seg.Format = format->get<int64_t>();
    out.Seg.Device = *dev;
    out.Seg.Name = *name;
    out.Seg.Seq = seq;
    out.Seg.WrittenAt = *written;
    const int64_t rows = rowsIt->get<int64_t>();
    if (!trailer["end"].is_number_integer() || trailer["end"].get<int64_t>() != rows) {
        return fail(SegmentState::Corrupt, "corrupt (row count)");
    }
    // The count is only a hint for the allocation: a line takes more than a byte.
    out.Seg.Rows.reserve(static_cast<std::size_t>(std::clamp<int64_t>(rows, 0, static_cast<int64_t>(body.size()))));
    std::size_t pos = eol + 1;
    while (pos < body.size()) {
        // The body ends in a line feed, so this search finds one each time and pos finally lands
        // on body.size().
        auto end = body.find('\n', pos);
        json line = json::parse(body.substr(pos, end - pos), nullptr, false);
        pos = end + 1;
        SegmentRow r;
        const std::string *t = nullptr, *id = nullptr, *vv = nullptr, *at = nullptr, *by = nullptr;
        if (line.is_object()) {
            t = textField(line, "t"), id = textField(line, "id"), vv = textField(line, "vv");
            at = textField(line, "at"), by = textField(line, "dev");
        }
        auto row = line.is_object() ? line.find("row") : line.end();
        if (!t || !id || !vv || !at || !by || row == line.end()) return fail(SegmentState::Corrupt, "corrupt row");
        r.Table = *t, r.ID = *id, r.VV = *vv, r.At = *at, r.Dev = *by;
        if (!row->is_null()) {
            r.Row = decodeRow(*row);
            if (!r.Row) return fail(SegmentState::Corrupt, "corrupt row");
        }
        out.Seg.Rows.push_back(std::move(r));
    }
    // Header and trailer already agree on the count; this holds the lines actually read against
    // it.
    if (static_cast<int64_t>(out.Seg.Rows.size()) != rows) return fail(SegmentState::Corrupt, "corrupt (row count)");
    return out;
}

Status writeSegmentFile(const std::string& dir, int64_t seq, const std::string& bytes) {
    const std::string final = dir + "/" + segmentName(seq);
    // A leading dot: readers (and most sync tools' ignore rules) pass it by while it is written.
    const std::string tmp = dir + "/." + segmentName(seq) + ".tmp";
    struct stat st {};
    // rename would silently replace an existing file, so the name is checked first. lstat does not
    // follow links, so even a dangling link counts as existing.
    if (::lstat(final.c_str(), &st) == 0) return Error("segment exists: " + final);
    // O_TRUNC drops whatever an interrupted earlier attempt left under the temporary name.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return core::pathError("open", tmp, errno);
    Status wrote = core::writeAll(fd, bytes, tmp);
    // The content has to be on disk before the rename, or a crash could leave the final name on a
    // partly written file.
    if (wrote && ::fsync(fd) != 0) wrote = core::pathError("fsync", tmp, errno);
    // Runs after a failed write too, so the descriptor is released; the first error is the one
    // reported.
    if (::close(fd) != 0 && wrote) wrote = core::pathError("close", tmp, errno);
    if (!wrote) {
        ::unlink(tmp.c_str());
        return wrote;
    }
    if (::rename(tmp.c_str(), final.c_str()) != 0) {
        // Saved first because unlink may overwrite errno.
        int err = errno;
        ::unlink(tmp.c_str());
        return core::pathError("rename", final, err);
    }
    // The rename itself reaches the disk before the database records the segment as written.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    // A failed directory sync is not reported. The file already has its final name, so a retry
    // with the same number would meet "segment exists".
    return core::ok();
}

}  // namespace tavrick::journal
