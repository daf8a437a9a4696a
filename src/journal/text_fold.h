// The case folding of searches, the same on every path: List's condition (the SQL function fold),
// the search index (fed folded text) and the query the index is asked with.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace tavrick::journal {

// Unicode full case folding (ICU's default, not the Turkic one) of every well-formed UTF-8 character;
// bytes that are not part of one are kept as they are, so a search for them still finds them. Folded
// per character, so a substring of a text folds to a substring of the folded text.
std::string foldText(std::string_view text);
void foldText(std::string_view text, std::string& out);

// Well-formed UTF-8 without a NUL: a text the search index reads as the condition does.
bool indexableText(std::string_view text);

// Registers on the connection, for its statements:
//   fold(X)             foldText, NULL for NULL
//   indexable_text(X)   1 when X is NULL or indexableText, else 0
//   short_grams(X, Y)   the short-query index's words for the texts X and Y (entry_search.cpp)
int registerTextFunctions(sqlite3* db);

}  // namespace tavrick::journal
