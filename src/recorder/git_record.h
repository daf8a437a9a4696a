// Keeps the journal's commit entries counted once: records new commits, and moves entries along with
// history rewrites. Each call is one write transaction, so hook workers and imports never interleave.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "journal/store.h"
#include "recorder/git_commits.h"
#include "recorder/git_repo.h"

namespace tavrick::recorder {

struct RecordCounts {
    int recorded = 0;  // new entries
    int skipped = 0;   // commits whose work the journal already holds
    int updated = 0;   // entries moved to a rewritten commit
    int removed = 0;   // entries of commits folded into another
    std::vector<std::string> outOfRange;  // commits left out: an author date past the years an entry holds
    std::vector<std::string> gone;        // rewritten commits dropped: no longer in the repository
};

// One line for each commit left out or dropped, for the user or the hooks' log.
std::vector<std::string> recordNotes(const RecordCounts& counts);

// Records each commit (the user's, no merges; oldest first) unless the journal already holds its
// work: an entry whose source or key names it, the commit it was cherry-picked from (-x), or one
// with the same author time and the same `git patch-id --stable` (a copy made by cherry-pick or
// rebase). zone is the zone stored with new entries. progress(done, total) is told now and then.
core::Result<RecordCounts> recordCommits(journal::Store& store, const GitRepo& repo,
                                         const std::vector<Commit>& commits, const std::string& zone,
                                         const std::function<void(int64_t, int64_t)>& progress = {});
// As recordCommits, with the same outcome, for commits handed over newest first (as git log prints
// them) by feed, which calls each for every commit and is called once the journal's entries are read.
// Commits are stored while git still prints, so that git's walk and the writes overlap.
// progress(done, 0) is told now and then, progress(total, total) at the end.
using CommitFeed = std::function<core::Status(const std::function<core::Status(Commit&&)>& each)>;
core::Result<RecordCounts> recordLog(journal::Store& store, const GitRepo& repo, const CommitFeed& feed,
                                     const std::string& zone,
                                     const std::function<void(int64_t, int64_t)>& progress = {});

// Applies git's rewrite notice (old, new commit pairs in git's order): the entry of the first old
// commit of each new one follows it (summary, details, tags and source; same id and key); entries of
// the other old commits folded into it, and any entry recorded meanwhile for the new commit itself,
// are removed. New commits whose old ones have no entry are recorded as by recordCommits when they
// are the user's. New commits that the repository no longer holds (collected since) are dropped.
core::Result<RecordCounts> applyRewrites(journal::Store& store, const GitRepo& repo,
                                         const std::vector<std::pair<std::string, std::string>>& pairs,
                                         const std::vector<std::string>& emails, const std::string& zone);

}  // namespace tavrick::recorder
