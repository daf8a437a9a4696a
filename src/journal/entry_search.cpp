// The search index of entries.
//
// List's search is a substring test, instr(fold(summary),fold(?)) or the same on details: bytes
// compared after Unicode case folding (text_fold.h). Run over every row, that reads the whole table
// (3 s at a million entries) whenever a search matches fewer rows than a page. The index answers the
// other question, "which rows could match", from SQLite's FTS5:
//
//   entries_search        the trigrams of each row's folded summary and details (trigram tokenizer,
//                         case kept: the text is folded already)
//   entries_search_short  for queries of one or two characters: each row's folded characters and
//                         pairs of adjacent characters, written as words of hex digits (shortGramWords)
//                         for the ascii tokenizer, so that every character, space and punctuation
//                         included, is a word of its own
//   entries_search_nul    the rows the indexes cannot read: a NUL (where the tokenizers stop) or bytes
//                         that are not UTF-8 in the summary or the details; always read
//
// Both FTS5 tables are contentless (content=''), detail=none, columnsize=0: only the words of each
// row and the rowids that hold them, no copy of the text. They are brought up to date by the readers
// from the log of changes (kept_tables.h). A query of three folded characters or more becomes the AND
// of its trigrams, a shorter one its one word (searchMatch), and the rows the log names since the
// last fold are read as well (searchCandidates). List still applies the original test to the rows
// found, so the index only narrows the rows read: its answer must hold every row the test accepts,
// and then the result is exactly the scan's.
//
// Why that holds. Both the index and the test read folded texts, folded by the same function, which
// folds each character on its own. Where a folded text of a readable row (UTF-8, no NUL) contains the
// folded query as bytes and the query is UTF-8, the match starts and ends on character boundaries
// (UTF-8 is self-synchronising), so the text holds the query's characters there, and with them its
// trigrams, characters and pairs. A query that is not UTF-8 can match inside a character, and scans.
// Rowids are what ties the index to entries; VACUUM and VACUUM INTO keep them for this table (it has
// indexes), which a test checks.
//
// detail=none keeps the index small and is why the query is an AND of trigrams rather than a phrase
// (phrases need positions); the rows this lets through are dropped by the original test.
#include "journal/entry_search.h"

#include <algorithm>
#include <vector>

#include "journal/kept_tables.h"
#include "journal/text_fold.h"

namespace tavrick::journal {

const std::string& entrySearchTables() {
    static const std::string text =
        "CREATE VIRTUAL TABLE entries_search USING fts5(summary, details, content='', "
        "tokenize='trigram case_sensitive 1', detail='none', columnsize=0);\n"
        "CREATE VIRTUAL TABLE entries_search_short USING fts5(grams, content='', tokenize='ascii', "
        "detail='none', columnsize=0);\n"
        "CREATE TABLE entries_search_nul (rowid INTEGER PRIMARY KEY);\n";
    return text;
}

// A contentless index forgets a row only when told the words it was given for it: the log keeps the
// texts, and the functions are deterministic.
const std::string& entrySearchApply() {
    static const std::string text =
        "INSERT INTO entries_search (entries_search, rowid, summary, details)"
        " SELECT 'delete', rid, fold(summary), fold(details) FROM temp.kept_rows WHERE sign<0;\n"
        "INSERT INTO entries_search_short (entries_search_short, rowid, grams)"
        " SELECT 'delete', rid, short_grams(summary, details) FROM temp.kept_rows WHERE sign<0;\n"
        "DELETE FROM entries_search_nul WHERE rowid IN (SELECT rid FROM temp.kept_rows WHERE sign<0);\n"
        "INSERT INTO entries_search (rowid, summary, details) SELECT rid, fold(summary), fold(details)"
        " FROM temp.kept_rows WHERE sign>0;\n"
        "INSERT INTO entries_search_short (rowid, grams) SELECT rid, short_grams(summary, details)"
        " FROM temp.kept_rows WHERE sign>0;\n"
        "INSERT INTO entries_search_nul (rowid) SELECT rid FROM temp.kept_rows"
        " WHERE sign>0 AND NOT (indexable_text(summary) AND indexable_text(details));\n";
    return text;
}

namespace {

// Where each character of a UTF-8 text starts, and the end.
std::vector<std::size_t> starts(std::string_view s) {
    std::vector<std::size_t> at;
    at.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) at.push_back(i);
    }
    at.push_back(s.size());
    return at;
}

void appendHex(std::string_view bytes, std::string& out) {
    static constexpr char digits[] = "0123456789abcdef";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
}

}  // namespace

std::string shortGramWords(std::string_view summary, std::string_view details) {
    const std::string texts[2] = {foldText(summary), foldText(details)};
    std::vector<std::string_view> grams;
    for (const std::string& t : texts) {
        const auto at = starts(t);
        const std::string_view v(t);
        for (std::size_t i = 0; i + 1 < at.size(); ++i) {
            grams.push_back(v.substr(at[i], at[i + 1] - at[i]));
            if (i + 2 < at.size()) grams.push_back(v.substr(at[i], at[i + 2] - at[i]));
        }
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    std::string words;
    for (auto g : grams) {
        if (!words.empty()) words += ' ';
        appendHex(g, words);
    }
    return words;
}

std::optional<SearchMatch> searchMatch(std::string_view query) {
    if (!indexableText(query)) return std::nullopt;
    const std::string folded = foldText(query);
    const auto at = starts(folded);
    const std::string_view q(folded);
    if (at.size() < 2) return std::nullopt;
    if (at.size() < 4) {
        std::string word = "\"";
        appendHex(q, word);
        return SearchMatch{"entries_search_short", word + '"'};
    }
    std::vector<std::string_view> grams;
    for (std::size_t i = 0; i + 3 < at.size(); ++i) grams.push_back(q.substr(at[i], at[i + 3] - at[i]));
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
    return SearchMatch{"entries_search", match};
}

std::string searchCandidates(const SearchMatch& m) {
    return std::string("SELECT rowid FROM ") + m.table + " WHERE " + m.table +
           " MATCH ? UNION ALL SELECT rowid FROM entries_search_nul UNION ALL SELECT rid FROM entry_changes";
}

}  // namespace tavrick::journal
