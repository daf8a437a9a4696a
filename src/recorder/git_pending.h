// Rewrites the hooks could not apply (the database locked or missing), kept in the user's state
// folder until the next import applies them, so that a missed amend or squash still moves the
// entry instead of leaving a second one.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace tavrick::recorder {

using RewritePairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kPendingName = "git-rewrites.pending";

// Appends the pairs of the repository (named by its common git folder).
core::Status queueRewrites(const std::string& commonDir, const RewritePairs& pairs);

// Calls apply with the repository's queued pairs (in the order queued), if any, and forgets them
// when it succeeds. The queue is locked meanwhile.
core::Status applyQueuedRewrites(const std::string& commonDir,
                                 const std::function<core::Status(const RewritePairs&)>& apply);

}  // namespace tavrick::recorder
