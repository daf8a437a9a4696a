// The search index of entries.
//
// List's search is a substring test, instr(lower(summary),lower(?)) or the same on details: bytes
// compared with the ASCII letters folded. Run over every row, that reads the whole table (3 s at a
// million entries) whenever a search matches fewer rows than a page. The index answers the other
// question, "which rows could match", from SQLite's FTS5 with the trigram tokenizer:
//
//   entries_search   contentless (content=''), detail=none, columnsize=0: only the trigrams of each
//                    row's summary and details and the rowids that hold them, no copy of the text
//
// brought up to date by the readers from the log of changes (kept_tables.h). A query becomes the AND
// of its trigrams (trigramMatch), and the rows the log names since the last fold are read as well
// (kSearchCandidates). List still applies the original test to the rows found, so the index only
// narrows the rows read: its answer must hold every row the test accepts, and then the result is
// exactly the scan's.
//
// Why that holds. Where lower(text) contains lower(q) as bytes, the text holds q's characters there
// up to ASCII case, so the tokenizer (which decodes UTF-8 and folds case per character) produces q's
// trigrams from that spot, folded alike. Two things could break it, both handled here: a NUL ends the
// tokenizer's reading of a text (and replace() cannot take NULs out), so the rows holding one are
// listed in entries_search_nul and always read (kSearchCandidates); and the tokenizer decodes invalid
// UTF-8 by taking every continuation byte that follows a lead byte, so in a text with stray bytes the
// last character of q, when not ASCII, might decode differently: it is left out of the trigrams.
// Rowids are what ties the index to entries; VACUUM and VACUUM INTO keep them for this table (it has
// indexes), which a test checks.
//
// detail=none keeps the index at about a quarter of the texts' size and is why the query is an AND of
// trigrams rather than a phrase (phrases need positions); the rows this lets through are dropped by
// the original test.
#include "journal/entry_search.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "journal/kept_tables.h"

namespace tavrick::journal {

const std::string& entrySearchTables() {
    static const std::string text =
        "CREATE VIRTUAL TABLE entries_search USING fts5(summary, details, content='', tokenize='trigram', "
        "detail='none', columnsize=0);\n"
        "CREATE TABLE entries_search_nul (rowid INTEGER PRIMARY KEY);\n";
    return text;
}

// A contentless index forgets a row only when told the texts it was given for it: the log keeps them.
const std::string& entrySearchApply() {
    static const std::string text =
        "INSERT INTO entries_search (entries_search, rowid, summary, details)"
        " SELECT 'delete', rid, summary, details FROM temp.kept_rows WHERE sign<0;\n"
        "DELETE FROM entries_search_nul WHERE rowid IN (SELECT rid FROM temp.kept_rows WHERE sign<0);\n"
        "INSERT INTO entries_search (rowid, summary, details) SELECT rid, summary, details FROM temp.kept_rows"
        " WHERE sign>0;\n"
        "INSERT INTO entries_search_nul (rowid) SELECT rid FROM temp.kept_rows"
        " WHERE sign>0 AND (instr(summary,char(0))>0 OR instr(details,char(0))>0);\n";
    return text;
}

std::optional<std::string> trigramMatch(std::string_view query) {
    if (query.find('\0') != std::string_view::npos || !core::validUTF8(query)) return std::nullopt;
    // Where each character starts, and the end.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < query.size(); ++i) {
        if ((static_cast<unsigned char>(query[i]) & 0xC0) != 0x80) at.push_back(i);
    }
    at.push_back(query.size());
    // A last character that is not ASCII is left out (see above).
    if (at.size() >= 2 && static_cast<unsigned char>(query[at[at.size() - 2]]) >= 0x80) at.pop_back();
    if (at.size() < 4) return std::nullopt;
    std::vector<std::string_view> grams;
    for (std::size_t i = 0; i + 3 < at.size(); ++i) grams.push_back(query.substr(at[i], at[i + 3] - at[i]));
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    std::string match;
    for (auto g : grams) {
        if (!match.empty()) match += " AND ";
        match += '"';
        for (char c : g) {
            if (c == '"') match += '"';
            match += c;
        }
        match += '"';
    }
    return match;
}

}  // namespace tavrick::journal
