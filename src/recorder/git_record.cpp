#include "recorder/git_record.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/random.h"
#include "core/timefmt.h"
#include "journal/sqlite.h"

namespace tavrick::recorder {
namespace {

using core::Error;
using core::Result;
using core::Status;

std::string hashOf(const std::string& ref) {
    const std::string prefix = journal::kGitKeyPrefix;
    return ref.rfind(prefix, 0) == 0 ? ref.substr(prefix.size()) : "";
}

// The project's commit entries, found by the commit they follow, by the commit they were first
// recorded for (their key), and by author time.
class Index {
public:
    explicit Index(std::vector<journal::GitEntryRef> entries) : entries_(std::move(entries)) {
        for (std::size_t i = 0; i < entries_.size(); ++i) add(i);
    }

    const journal::GitEntryRef* bySource(const std::string& hash) const { return find(source_, hash); }
    const journal::GitEntryRef* byKey(const std::string& hash) const { return find(key_, hash); }
    // Entries recorded for a commit or one it became.
    const journal::GitEntryRef* named(const std::string& hash) const {
        const auto* e = bySource(hash);
        return e ? e : byKey(hash);
    }
    std::vector<const journal::GitEntryRef*> atTime(const std::string& occurredAt) const {
        std::vector<const journal::GitEntryRef*> out;
        auto [lo, hi] = time_.equal_range(occurredAt);
        for (auto it = lo; it != hi; ++it) {
            if (live_[it->second]) out.push_back(&entries_[it->second]);
        }
        return out;
    }
    void reserve(std::size_t more) {
        entries_.reserve(entries_.size() + more);
        live_.reserve(entries_.size() + more);
        source_.reserve(entries_.size() + more);
        key_.reserve(entries_.size() + more);
    }
    void insert(journal::GitEntryRef e) {
        entries_.push_back(std::move(e));
        live_.push_back(true);
        add(entries_.size() - 1);
    }
    void erase(const std::string& key) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (live_[i] && entries_[i].EventKey == key) {
                live_[i] = false;
                source_.erase(hashOf(entries_[i].SourceRef));
                key_.erase(hashOf(entries_[i].EventKey));
            }
        }
    }
    void moveSource(const std::string& key, const std::string& newSource) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (live_[i] && entries_[i].EventKey == key) {
                source_.erase(hashOf(entries_[i].SourceRef));
                entries_[i].SourceRef = newSource;
                source_[hashOf(newSource)] = i;
            }
        }
    }
    const std::vector<journal::GitEntryRef>& all() const { return entries_; }
    bool live(std::size_t i) const { return live_[i]; }

private:
    void add(std::size_t i) {
        if (live_.size() <= i) live_.resize(i + 1, true);
        source_[hashOf(entries_[i].SourceRef)] = i;
        key_[hashOf(entries_[i].EventKey)] = i;
        time_.emplace(entries_[i].OccurredAt, i);
    }
    const journal::GitEntryRef* find(const std::unordered_map<std::string, std::size_t>& m, const std::string& hash) const {
        auto it = m.find(hash);
        return it != m.end() && live_[it->second] ? &entries_[it->second] : nullptr;
    }

    std::vector<journal::GitEntryRef> entries_;
    std::vector<bool> live_;
    std::unordered_map<std::string, std::size_t> source_, key_;
    std::multimap<std::string, std::size_t> time_;
};

// The commits whose patch ids could decide something: only commits that share an author time can be
// copies of each other, so a commit the journal does not name yet that shares its time with another
// commit or entry is read, with those it shares it with (usually none, which keeps an import fast).
std::vector<std::string> wantedPatchIDs(const Index& index, const std::vector<Commit>& commits,
                                        const std::vector<std::string>& times) {
    // (author time, commit, new) of every entry and commit, sorted: a run of one time with two commits
    // and a new one in it is a candidate.
    struct At {
        std::string_view time, hash;
        bool fresh;
        bool operator<(const At& o) const { return std::tie(time, hash) < std::tie(o.time, o.hash); }
    };
    std::vector<At> byTime;
    byTime.reserve(index.all().size() + commits.size());
    const std::string_view prefix = journal::kGitKeyPrefix;
    for (std::size_t i = 0; i < index.all().size(); ++i) {
        if (!index.live(i)) continue;
        std::string_view ref = index.all()[i].SourceRef;
        byTime.push_back({index.all()[i].OccurredAt,
                          ref.substr(0, prefix.size()) == prefix ? ref.substr(prefix.size()) : std::string_view(),
                          false});
    }
    for (std::size_t i = 0; i < commits.size(); ++i) {
        if (!times[i].empty()) byTime.push_back({times[i], commits[i].hash, index.named(commits[i].hash) == nullptr});
    }
    std::sort(byTime.begin(), byTime.end());
    std::vector<std::string> wanted;
    for (std::size_t i = 0; i < byTime.size();) {
        std::size_t end = i + 1;
        bool fresh = byTime[i].fresh;
        while (end < byTime.size() && byTime[end].time == byTime[i].time) fresh = byTime[end++].fresh || fresh;
        if (fresh && byTime[end - 1].hash != byTime[i].hash) {  // sorted: distinct commits differ at the ends
            for (std::size_t k = i; k < end; ++k) {
                if (!byTime[k].hash.empty() && (k == i || byTime[k].hash != byTime[k - 1].hash))
                    wanted.emplace_back(byTime[k].hash);
            }
        }
        i = end;
    }
    return wanted;
}

// Patch ids by commit: those kept in the journal, and those computed by this run, which are kept with
// its writes.
struct PatchIDs {
    std::map<std::string, std::string> ids;
    std::map<std::string, std::string> fresh;  // computed here, not kept yet

    // Makes sure the ids of wanted are known (a commit without one stays absent): from here, from the
    // journal, else from git.
    Status need(journal::sqlite::Conn* db, const GitRepo& repo, const std::vector<std::string>& wanted) {
        std::vector<std::string> missing;
        for (const auto& h : wanted) {
            if (!ids.count(h) && !tried_.count(h)) missing.push_back(h);
        }
        if (missing.empty()) return core::ok();
        if (db) {
            auto kept = journal::gitPatchIDs(*db, missing);
            if (!kept) return kept.error();
            std::erase_if(missing, [&](const std::string& h) { return kept->count(h) != 0; });
            ids.merge(*kept);
        }
        if (missing.empty()) return core::ok();
        auto computed = patchIDs(repo.top, missing);
        if (!computed) return computed.error();
        for (const auto& [h, id] : *computed) fresh[h] = id;
        ids.insert(computed->begin(), computed->end());
        tried_.insert(missing.begin(), missing.end());  // an empty or collected commit has none
        return core::ok();
    }
    std::string of(const std::string& hash) const {
        auto it = ids.find(hash);
        return it == ids.end() ? std::string() : it->second;
    }

private:
    std::set<std::string> tried_;
};

std::vector<std::string> entryTimes(const std::vector<Commit>& commits) {
    std::vector<std::string> times;
    times.reserve(commits.size());
    for (const auto& c : commits) {
        times.push_back(recordableTime(c.authorTime)
                            ? core::formatEntryInstant(core::TimePoint(std::chrono::seconds(c.authorTime)))
                            : std::string());
    }
    return times;
}

// Reads the patch ids the commits will need before the write transaction, so that git's work (seconds
// for a large history) does not hold the journal's write lock; the transaction then reads the
// entries again and computes only what changed meanwhile.
Status prefetchPatchIDs(journal::Store& store, const GitRepo& repo, const std::vector<Commit>& commits,
                        PatchIDs& pids) {
    if (commits.empty()) return core::ok();
    std::vector<std::string> wanted;
    auto st = store.withConnection([&](journal::sqlite::Conn& db) -> Status {
        journal::sqlite::Transaction tx(db);  // one snapshot for both reads
        if (auto began = tx.begin(); !began) return began;
        auto entries = journal::gitEntries(db, repo.project);
        if (!entries) return entries.error();
        Index index(std::move(*entries));
        wanted = wantedPatchIDs(index, commits, entryTimes(commits));
        auto kept = journal::gitPatchIDs(db, wanted);
        if (!kept) return kept.error();
        pids.ids.merge(*kept);
        return core::ok();
    });
    if (!st) return st;
    return pids.need(nullptr, repo, wanted);
}

// Stores the commit's entry and notes it in the index. True when the row stored is this one; false
// when another recorder took the key first.
Result<bool> storeCommit(journal::EntryInserter& inserter, Index& index, const Commit& c, const GitRepo& repo,
                         const std::string& zone, RecordCounts& counts) {
    journal::Entry e = commitEntry(c, repo.project, zone);
    auto id = core::newID();
    if (!id) return id.error();
    e.ID = std::move(*id);
    auto stored = inserter.insert(e);
    if (!stored) return stored.error();
    const bool ours = *stored == e.ID;
    ++(ours ? counts.recorded : counts.skipped);
    index.insert({std::move(e.EventKey), std::move(e.SourceRef), std::move(e.OccurredAt), std::move(e.Summary)});
    return ours;
}

// Records the commits' entries into the index and the database; the caller holds the transaction.
Status recordInto(journal::sqlite::Conn& db, const GitRepo& repo, Index& index, const std::vector<Commit>& commits,
                  const std::string& zone, RecordCounts& counts, PatchIDs& pids,
                  const std::function<void(int64_t, int64_t)>& progress) {
    // Entries are made one at a time as they are stored: an import of ten thousand commits never
    // holds ten thousand of them.
    std::vector<std::string> times = entryTimes(commits);
    if (auto st = pids.need(&db, repo, wantedPatchIDs(index, commits, times)); !st) return st;
    auto pidOf = [&](const std::string& hash) { return pids.of(hash); };
    const auto total = static_cast<int64_t>(commits.size());
    journal::EntryInserter inserter(db);
    index.reserve(commits.size());
    for (std::size_t i = 0; i < commits.size(); ++i) {
        if (progress && i % 256 == 0) progress(static_cast<int64_t>(i), total);
        const Commit& c = commits[i];
        if (times[i].empty()) {
            counts.outOfRange.push_back(c.hash);
            continue;
        }
        bool known = index.named(c.hash) != nullptr;
        if (!known) {
            std::string from = cherryPickedFrom(c.body);
            known = !from.empty() && index.named(from) != nullptr;
        }
        if (!known) {
            // A copy keeps the author time; its patch is the same unless a conflict was resolved on the
            // way, when the subject still is.
            std::string pid = pidOf(c.hash);
            for (const auto* other : index.atTime(times[i])) {
                if (!pid.empty() && pidOf(hashOf(other->SourceRef)) == pid) known = true;
                if (!c.subject.empty() && other->Summary == c.subject) known = true;
            }
        }
        if (known) {
            ++counts.skipped;
            continue;
        }
        if (auto stored = storeCommit(inserter, index, c, repo, zone, counts); !stored) return stored.error();
    }
    if (progress) progress(total, total);
    return core::ok();
}

// Runs fn in one write transaction with the project's commit entries loaded; the patch ids computed
// meanwhile are kept with its writes.
Status inTransaction(journal::Store& store, const GitRepo& repo, PatchIDs& pids,
                     const std::function<Status(journal::sqlite::Conn&, Index&)>& fn) {
    return store.withConnection([&](journal::sqlite::Conn& db) -> Status {
        // An import writes thousands of rows and their three indexes in one transaction: a page cache
        // of 16 MiB keeps SQLite from spilling pages to the file before the commit.
        if (auto st = db.exec("PRAGMA cache_size=-16384"); !st) return st;
        journal::sqlite::Transaction tx(db);
        if (auto began = tx.begin(true); !began) return began;
        auto entries = journal::gitEntries(db, repo.project);
        if (!entries) return entries.error();
        Index index(std::move(*entries));
        if (auto st = fn(db, index); !st) return st;
        if (auto kept = journal::keepGitPatchIDs(db, pids.fresh); !kept) return kept;
        return tx.commit();
    });
}

}  // namespace

std::vector<std::string> recordNotes(const RecordCounts& counts) {
    std::vector<std::string> out;
    for (const auto& h : counts.outOfRange) {
        out.push_back("commit " + h + " has an author date outside the years " + std::to_string(core::kFirstYear) +
                      " to " + std::to_string(core::kLastYear) + ": not recorded");
    }
    for (const auto& h : counts.gone) {
        out.push_back("commit " + h + " of a rewrite no longer exists (collected by git gc?): the rewrite was dropped");
    }
    return out;
}

Result<RecordCounts> recordCommits(journal::Store& store, const GitRepo& repo, const std::vector<Commit>& commits,
                                   const std::string& zone, const std::function<void(int64_t, int64_t)>& progress) {
    RecordCounts counts;
    PatchIDs pids;
    if (auto st = prefetchPatchIDs(store, repo, commits, pids); !st) return st.error();
    auto st = inTransaction(store, repo, pids, [&](journal::sqlite::Conn& db, Index& index) {
        return recordInto(db, repo, index, commits, zone, counts, pids, progress);
    });
    if (!st) return st.error();
    return counts;
}

Result<RecordCounts> recordLog(journal::Store& store, const GitRepo& repo, const CommitFeed& feed,
                               const std::string& zone, const std::function<void(int64_t, int64_t)>& progress) {
    RecordCounts counts;
    PatchIDs pids;
    auto st = inTransaction(store, repo, pids, [&](journal::sqlite::Conn& db, Index& index) -> Status {
        // A commit is stored as it comes when nothing else of this run or the journal shares its author
        // time and it names no commit it was picked from: then only its own name can make it known,
        // whatever the order. The others wait and are decided at the end, oldest first, as
        // recordCommits decides them. A stored commit that a later (older) one turns out to share its
        // time with is taken back to wait with it.
        struct Stored {
            std::string hash;
            int64_t seq;
        };
        std::unordered_map<std::string, Stored> storedAt;  // by author time
        std::set<std::string> waitingTimes;
        std::vector<std::pair<int64_t, Commit>> waiting;  // with their place in git's order
        std::vector<std::pair<int64_t, std::string>> takenBack;
        journal::EntryInserter inserter(db);
        int64_t seq = 0;
        auto each = [&](Commit&& c) -> Status {
            ++seq;
            if (progress && seq % 256 == 0) progress(seq, 0);
            if (!recordableTime(c.authorTime)) {
                counts.outOfRange.push_back(c.hash);
                return core::ok();
            }
            std::string at = core::formatEntryInstant(core::TimePoint(std::chrono::seconds(c.authorTime)));
            if (auto it = storedAt.find(at); it != storedAt.end()) {
                std::string key = journal::kGitKeyPrefix + it->second.hash;
                if (auto gone = journal::removeGitEntry(db, repo.project, key); !gone) return gone.error();
                index.erase(key);
                --counts.recorded;
                takenBack.emplace_back(it->second.seq, it->second.hash);
                storedAt.erase(it);
                waitingTimes.insert(at);
            }
            // A commit the journal names is known whatever else shares its time (recordInto skips it
            // first too): a history already recorded, by the hooks or an earlier import, waits for nothing.
            if (index.named(c.hash)) {
                ++counts.skipped;
                return core::ok();
            }
            if (waitingTimes.count(at) || !index.atTime(at).empty() || !cherryPickedFrom(c.body).empty()) {
                waitingTimes.insert(at);
                waiting.emplace_back(seq, std::move(c));
                return core::ok();
            }
            auto stored = storeCommit(inserter, index, c, repo, zone, counts);
            if (!stored) return stored.error();
            if (*stored) storedAt.emplace(at, Stored{c.hash, seq});
            return core::ok();
        };
        if (auto fed = feed(each); !fed) return fed;
        if (!takenBack.empty()) {
            std::vector<std::string> names;
            for (const auto& t : takenBack) names.push_back(t.second);
            auto again = commitsNamed(repo.top, names);
            if (!again) return again.error();
            if (again->size() != takenBack.size()) return Error("git log: a commit went missing during the import");
            for (std::size_t i = 0; i < takenBack.size(); ++i) waiting.emplace_back(takenBack[i].first, std::move((*again)[i]));
        }
        // git prints newest first: the highest place is the oldest.
        std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<Commit> oldestFirst;
        oldestFirst.reserve(waiting.size());
        for (auto& w : waiting) oldestFirst.push_back(std::move(w.second));
        if (auto done = recordInto(db, repo, index, oldestFirst, zone, counts, pids, {}); !done) return done;
        if (progress) progress(seq, seq);
        return core::ok();
    });
    if (!st) return st.error();
    return counts;
}

Result<RecordCounts> applyRewrites(journal::Store& store, const GitRepo& repo,
                                   const std::vector<std::pair<std::string, std::string>>& pairs,
                                   const std::vector<std::string>& emails, const std::string& zone) {
    // The new commits in order of first mention, each with its old commits in git's order.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> olds;
    for (const auto& [oldHash, newHash] : pairs) {
        if (!olds.count(newHash)) order.push_back(newHash);
        olds[newHash].push_back(oldHash);
    }
    RecordCounts counts;
    auto present = presentCommits(repo.top, order);
    if (!present) return present.error();
    if (present->size() != order.size()) {
        std::set<std::string> there(present->begin(), present->end());
        for (const auto& h : order) {
            if (!there.count(h)) counts.gone.push_back(h);
        }
        std::erase_if(order, [&](const std::string& h) { return !there.count(h); });
    }
    auto commits = commitsNamed(repo.top, order);
    if (!commits) return commits.error();
    std::map<std::string, const Commit*> byHash;
    for (const auto& c : *commits) byHash[c.hash] = &c;

    PatchIDs pids;
    auto st = inTransaction(store, repo, pids, [&](journal::sqlite::Conn& db, Index& index) -> Status {
        std::vector<Commit> unrecorded;
        for (const auto& newHash : order) {
            auto found = byHash.find(newHash);
            if (found == byHash.end()) continue;
            const Commit& c = *found->second;
            if (!recordableTime(c.authorTime)) {  // its entries stay as they are
                counts.outOfRange.push_back(c.hash);
                continue;
            }
            std::string keep;
            for (const auto& oldHash : olds[newHash]) {
                const journal::GitEntryRef* e = index.bySource(oldHash);
                if (!e) continue;
                if (keep.empty()) {
                    keep = e->EventKey;
                    continue;
                }
                std::string key = e->EventKey;  // folded into the new commit by a squash or fixup
                if (auto gone = journal::removeGitEntry(db, repo.project, key); !gone) return gone.error();
                index.erase(key);
                ++counts.removed;
            }
            if (keep.empty()) {
                if (c.parents <= 1 && isAuthor(emails, c.email)) unrecorded.push_back(c);
                continue;
            }
            // A worker of the post-commit hook may have recorded the new commit on its own already.
            if (const auto* twin = index.bySource(newHash); twin && twin->EventKey != keep) {
                std::string key = twin->EventKey;
                if (auto gone = journal::removeGitEntry(db, repo.project, key); !gone) return gone.error();
                index.erase(key);
                ++counts.removed;
            }
            if (!isAuthor(emails, c.email)) {
                // Given to another author (an amend with --author): no longer the user's work.
                if (auto gone = journal::removeGitEntry(db, repo.project, keep); !gone) return gone.error();
                index.erase(keep);
                ++counts.removed;
                continue;
            }
            journal::Entry moved = commitEntry(c, repo.project, zone);
            moved.EventKey = keep;
            auto changed = journal::updateGitEntry(db, moved);
            if (!changed) return changed.error();
            index.moveSource(keep, moved.SourceRef);
            ++counts.updated;
        }
        return recordInto(db, repo, index, unrecorded, zone, counts, pids, {});
    });
    if (!st) return st.error();
    return counts;
}

}  // namespace tavrick::recorder
