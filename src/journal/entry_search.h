// The search index of entries: FTS5 indexes of the folded summary and details, used by List to find
// the rows a search can match without reading every row (see entry_search.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "journal/sqlite.h"

namespace tavrick::journal {

// What List asks the index for a query: the index table that serves it and the MATCH expression that
// finds every row whose summary or details contain the query as List's search means it (folded
// texts, bytes compared), and perhaps some more.
struct SearchMatch {
    const char* table;  // "entries_search" (three characters or more, folded) or "entries_search_short"
    std::string match;
};
// nullopt when no index can serve the query (not UTF-8, a NUL): List reads the rows.
std::optional<SearchMatch> searchMatch(std::string_view query);

// The rowids of the entries a search can match in a filled snapshot: bind the match's expression.
// The rows the index cannot read (entries_search_nul) and the rows named in the log of changes are
// among them, since the index may not hold them yet (or may hold what they were).
std::string searchCandidates(const SearchMatch& m);

// The words the short-query index holds for a row's summary and details: every folded character and
// every pair of adjacent folded characters of each text, once, each as the hex digits of its UTF-8.
std::string shortGramWords(std::string_view summary, std::string_view details);

}  // namespace tavrick::journal
