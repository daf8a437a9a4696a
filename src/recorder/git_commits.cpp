/*
 * Turns the text git prints for commits into Commit values and journal entries, and asks git which
 * commits exist and what their patch ids are. Log output goes through CommitReader, which cuts it
 * at NUL bytes and passes each parsed record to a callback; feed takes the pieces in order and
 * finish must follow the last one. readCommits and commitsNamed drive that same reader over a
 * complete output. Parse, git and callback failures travel back as error results, and an error
 * ends the work at once.
 */
#include "recorder/git_commits.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

#include "core/text.h"
#include "core/timefmt.h"
#include "journal/store.h"
#include "journal/tags.h"
#include "recorder/git_run.h"

namespace tavrick::recorder {
namespace {

using core::Error;
using core::Result;

// Lower case only, as git prints names; the length is not checked, so an abbreviated name passes
// and an empty one does not.
bool isHex(std::string_view s) {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return !s.empty();
}

// The result is a view into the same text, so it lives no longer than its source. Leading blanks
// and trailing tabs stay.
std::string_view trimTrailingBreaks(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}

}  // namespace

namespace {

// One record of the log: empty when the record is.
Result<std::optional<Commit>> readRecord(std::string_view rec) {
    // git log -z separates records with NUL; a line feed may still lead a record.
    while (!rec.empty() && rec.front() == '\n') rec.remove_prefix(1);
    if (rec.empty()) return std::optional<Commit>();
    // Five separators make six fields. The body comes last and takes whatever is left, so a 0x1f
    // inside it does no harm. The fields are views into rec; Commit copies them, which lets the
    // caller drop its buffer afterwards.
    std::string_view field[6];
    for (int i = 0; i < 5; ++i) {
        auto sep = rec.find('\x1f');
        if (sep == std::string_view::npos) return Error("git log: unexpected output");
        field[i] = rec.substr(0, sep);
        rec.remove_prefix(sep + 1);
    }
    field[5] = rec;
    Commit c;
    c.hash = field[0];
    if (!isHex(c.hash)) return Error("git log: unexpected commit name " + core::quote(c.hash));
    // Counts names separated by single spaces: "a b" gives 2 (a merge), and the empty field of a
    // root commit skips the loop and leaves 0.
    for (std::size_t i = 0; i < field[1].size();) {
        ++c.parents;
        auto sp = field[1].find(' ', i);
        if (sp == std::string_view::npos) break;
        i = sp + 1;
    }
    c.email = field[2];
    auto [p, ec] = std::from_chars(field[3].data(), field[3].data() + field[3].size(), c.authorTime);
    // Digits must fill the whole field: "12x" stops early at p, and a number beyond 64 bits sets
    // ec. A leading minus is accepted, for times before 1970.
    if (ec != std::errc() || p != field[3].data() + field[3].size()) {
        return Error("git log: unexpected author time " + core::quote(field[3]));
    }
    c.subject = trimTrailingBreaks(field[4]);
    c.body = trimTrailingBreaks(field[5]);
    return std::optional<Commit>(std::move(c));
}

}  // namespace

// A record may span several pieces: after "ab" and then "c\0d", the record "abc" is read and "d"
// waits in partial_. An error from each stops the reading with the rest of the piece unread.
core::Status CommitReader::feed(std::string_view piece, const std::function<core::Status(Commit&&)>& each) {
    for (;;) {
        auto end = piece.find('\0');
        if (end == std::string_view::npos) break;
        std::string_view rec = piece.substr(0, end);
        // Only a record that was cut gets joined in partial_; one lying whole inside the piece is
        // parsed in place. rec may then point into partial_, so the clearing has to wait until the
        // record is read.
        if (!partial_.empty()) {
            partial_.append(rec);
            rec = partial_;
        }
        auto c = readRecord(rec);
        if (!c) return c.error();
        if (*c) {
            if (auto st = each(std::move(**c)); !st) return st;
        }
        partial_.clear();
        piece.remove_prefix(end + 1);
    }
    partial_.append(piece);
    return core::ok();
}

// With nothing pending, each is not called, so output that is empty or ends in NUL is fine.
core::Status CommitReader::finish(const std::function<core::Status(Commit&&)>& each) {
    auto c = readRecord(partial_);
    partial_.clear();
    if (!c) return c.error();
    if (*c) return each(std::move(**c));
    return core::ok();
}

Result<std::vector<Commit>> readCommits(const std::string& logOutput) {
    std::vector<Commit> out;
    // NUL separates records, so n of them mean at most n + 1 commits and the vector never regrows.
    out.reserve(static_cast<std::size_t>(std::count(logOutput.begin(), logOutput.end(), '\0')) + 1);
    auto keep = [&](Commit&& c) {
        out.push_back(std::move(c));
        return core::ok();
    };
    CommitReader reader;
    if (auto st = reader.feed(logOutput, keep); !st) return st.error();
    if (auto st = reader.finish(keep); !st) return st.error();
    return out;
}

Result<std::vector<Commit>> commitsNamed(const std::string& dir, const std::vector<std::string>& names) {
    if (names.empty()) return std::vector<Commit>{};
    std::string input;
    for (const auto& n : names) input += n + "\n";
    // The names go in through stdin, free of the limit on argument length. no-walk keeps git from
    // going on to ancestors, and unsorted keeps the given order instead of sorting by date.
    auto out = runGit(dir, {"log", "-z", "--no-walk=unsorted", "--stdin", kCommitEncoding, kCommitFormat}, input);
    if (!out) return out.error();
    return readCommits(*out);
}

// For "feat(api, ui)!: x", i stops at 4, the scope is "api, ui", after moves past the "!" to 14
// where ": " must stand, and the parts are "api" and "ui".
std::vector<std::string> scopeTags(const std::string& subject) {
    // type(scope)!: description — the type is letters only; the "!" marks a breaking change.
    std::size_t i = 0;
    while (i < subject.size() && ((subject[i] >= 'a' && subject[i] <= 'z') || (subject[i] >= 'A' && subject[i] <= 'Z')))
        ++i;
    if (i == 0 || i >= subject.size() || subject[i] != '(') return {};
    auto close = subject.find(')', i);
    if (close == std::string::npos) return {};
    std::string scope = subject.substr(i + 1, close - i - 1);
    std::size_t after = close + 1;
    if (after < subject.size() && subject[after] == '!') ++after;
    // after is at most the subject's size, which compare allows; a subject ending there just fails
    // to match.
    if (subject.compare(after, 2, ": ") != 0) return {};
    // The search took the first ")", so "fix(a(b): x" gets this far with the scope "a(b" and is
    // refused.
    if (scope.find('(') != std::string::npos) return {};
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto comma = scope.find(',', start);
        std::string part(core::trimSpace(scope.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (!part.empty()) parts.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // A scope that cannot be made into tags costs the commit its tags, not its entry.
    auto tags = journal::normalizeTags(parts);
    return tags ? *tags : std::vector<std::string>{};
}

std::string cherryPickedFrom(const std::string& body) {
    static const std::string kMark = "(cherry picked from commit ";
    // Repeated picks can leave several such lines; the last one counts, and it must start a line.
    auto at = body.rfind(kMark);
    if (at == std::string::npos || (at > 0 && body[at - 1] != '\n')) return "";
    auto start = at + kMark.size();
    auto close = body.find(')', start);
    if (close == std::string::npos) return "";
    std::string hash = body.substr(start, close - start);
    return isHex(hash) ? hash : "";
}

journal::Entry commitEntry(const Commit& c, const std::string& project, const std::string& zone) {
    journal::Entry e;
    e.Tags = scopeTags(c.subject);
    // The author time has to satisfy recordableTime before it comes here; this conversion does not
    // check the range.
    e.OccurredAt = core::formatEntryInstant(core::TimePoint(std::chrono::seconds(c.authorTime)));
    e.Timezone = zone;
    e.Project = project;
    e.Kind = "commit";
    // A commit made with an empty message still needs a one-line summary.
    e.Summary = c.subject.empty() ? c.hash.substr(0, 12) : c.subject;
    e.Details = c.body;
    e.SourceRef = journal::kGitKeyPrefix + c.hash;
    e.EventKey = journal::kGitKeyPrefix + c.hash;
    return e;
}

Result<std::vector<std::string>> presentCommits(const std::string& dir, const std::vector<std::string>& hashes) {
    std::vector<std::string> out;
    if (hashes.empty()) return out;
    std::string input;
    for (const auto& h : hashes) input += h + "\n";
    auto check = runGit(dir, {"cat-file", "--batch-check=%(objectname) %(objecttype)"}, input);
    if (!check) return check.error();
    for (const auto& line : lines(*check)) {
        // For a name it cannot find, git prints "missing" in place of the type, so this test drops
        // those along with trees, blobs and tags.
        auto sp = line.find(' ');
        if (sp != std::string::npos && line.substr(sp + 1) == "commit") out.push_back(line.substr(0, sp));
    }
    return out;
}

Result<std::map<std::string, std::string>> patchIDs(const std::string& dir, const std::vector<std::string>& hashes) {
    std::map<std::string, std::string> out;
    // Only commits still in the object store can be read; an entry may name one long collected.
    auto present = presentCommits(dir, hashes);
    if (!present) return present.error();
    // The diffs go straight from one git to the other: a large commit's diff is never held here. git
    // diff-tree keeps every commit and tree it read: a few hundred commits a run bound its memory.
    constexpr std::size_t kBatch = 500;
    // 1200 commits run as batches of 500, 500 and 200.
    for (std::size_t from = 0; from < present->size(); from += kBatch) {
        std::string input;
        for (std::size_t i = from; i < std::min(present->size(), from + kBatch); ++i) input += (*present)[i] + "\n";
        std::string ids;
        // --root gives a first commit a diff against the empty tree, and so an id too.
        auto r = runGitPipeline(dir, {"diff-tree", "--stdin", "-p", "--root", "--no-renames"}, {"patch-id", "--stable"},
                                [&](std::string_view piece) {
                                    // A piece can end in the middle of a line, so the ids are
                                    // split into lines only once the run is over.
                                    ids.append(piece);
                                    return core::ok();
                                },
                                input);
        if (!r) return r.error();
        if (r->status != 0) {
            return Error("git patch-id: " + std::string(core::trimSpace(r->err.substr(0, r->err.find('\n')))));
        }
        for (const auto& line : lines(ids)) {
            auto sp = line.find(' ');
            if (sp == std::string::npos) continue;
            // patch-id prints the patch id first and the commit second; the map is keyed by the
            // commit.
            out[line.substr(sp + 1)] = line.substr(0, sp);
        }
    }
    return out;
}

}  // namespace tavrick::recorder
