// Commits read from git's plain log format, the entries they become, and their content identity.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "journal/entry.h"

namespace tavrick::recorder {

struct Commit {
    std::string hash;
    int parents = 0;
    std::string email;
    int64_t authorTime = 0;  // seconds since the epoch
    std::string subject;
    std::string body;
};

// The --format of git log that readCommits reads; use it with -z and kCommitEncoding (a repository's
// i18n.commitEncoding would otherwise give its messages in that encoding).
inline constexpr const char* kCommitFormat = "--format=%H%x1f%P%x1f%ae%x1f%at%x1f%s%x1f%b";
inline constexpr const char* kCommitEncoding = "--encoding=UTF-8";

// Author times an entry's instant can hold (the years 1678 to 2261); git allows dates up to 9999.
inline constexpr int64_t kFirstAuthorTime = -9214560000;
inline constexpr int64_t kLastAuthorTime = 9214646399;
inline bool recordableTime(int64_t t) { return t >= kFirstAuthorTime && t <= kLastAuthorTime; }

// Reads `git log -z <kCommitFormat>` piece by piece as git prints it, handing on each whole record.
class CommitReader {
public:
    core::Status feed(std::string_view piece, const std::function<core::Status(Commit&&)>& each);
    // The last record, which git ends with no NUL.
    core::Status finish(const std::function<core::Status(Commit&&)>& each);

private:
    std::string partial_;  // a record cut by the end of a piece
};

// The records of `git log -z <kCommitFormat>`, in git's order.
core::Result<std::vector<Commit>> readCommits(const std::string& logOutput);

// The given commits (full or abbreviated names), in the order given.
core::Result<std::vector<Commit>> commitsNamed(const std::string& dir, const std::vector<std::string>& names);

// The scope of a Conventional Commits subject ("feat(api)!: ..." gives "api"; "(api,ui)" gives both),
// as tags; none for other subjects.
std::vector<std::string> scopeTags(const std::string& subject);

// X of a "(cherry picked from commit X)" line that git cherry-pick -x leaves in the body, else "".
std::string cherryPickedFrom(const std::string& body);

// The entry of a commit of the project: kind commit, subject, body, source "git:<hash>", key
// "git:<hash>", author time, the given zone. The id is left empty.
journal::Entry commitEntry(const Commit& c, const std::string& project, const std::string& zone);

// The commits of hashes (full names) that the object store still holds.
core::Result<std::vector<std::string>> presentCommits(const std::string& dir, const std::vector<std::string>& hashes);

// `git patch-id --stable` of each commit that exists and changes something, by hash; commits that
// are missing (collected garbage) or empty have none.
core::Result<std::map<std::string, std::string>> patchIDs(const std::string& dir,
                                                           const std::vector<std::string>& hashes);

}  // namespace tavrick::recorder
