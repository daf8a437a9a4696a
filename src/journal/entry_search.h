// The search index of entries: an FTS5 trigram index of summary and details, used by List to find the
// rows a search can match without reading every row (see entry_search.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "journal/sqlite.h"

namespace tavrick::journal {

// The MATCH expression for the index that finds every row whose summary or details contain query as
// List's search means it (bytes, ASCII letters folded), and perhaps some more; nullopt when the index
// cannot serve the query (under three characters, not UTF-8, a NUL), and List reads the rows.
std::optional<std::string> trigramMatch(std::string_view query);

// The rowids of the entries a search can match in a filled snapshot: bind trigramMatch's expression.
// The rows named in the log of changes are among them, since the index may not hold them yet (or may
// hold what they were).
inline constexpr const char* kSearchCandidates =
    "SELECT rowid FROM entries_search WHERE entries_search MATCH ? UNION ALL SELECT rowid FROM entries_search_nul"
    " UNION ALL SELECT rid FROM entry_changes";

}  // namespace tavrick::journal
