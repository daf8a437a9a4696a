// Readers of what the kept tables hold and of what the scans answer, for the tests of the log, its
// folds and the faults around them.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "journal/location.h"

namespace tavrick::journal::kept {

// Rows of a query, each row's columns joined, for comparing whole tables.
inline std::vector<std::string> rows(sqlite3* db, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            row += (i ? "|" : "") + std::string(t ? t : "NULL");
        }
        out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
}

inline int64_t number(sqlite3* db, const std::string& sql) {
    auto r = rows(db, sql);
    return r.empty() ? -1 : std::stoll(r[0]);
}

// Everything the kept tables hold; the search index by its vocabulary (each trigram and the number of
// rows holding it), which a 'delete' with other texts than the row's would leave wrong.
inline std::vector<std::string> keptContents(sqlite3* db) {
    sqlite3_exec(db, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_vocab USING fts5vocab(main, entries_search, row)",
                 nullptr, nullptr, nullptr);
    std::vector<std::string> out;
    for (const char* sql : {"SELECT 'totals', total, untagged, irregular FROM entry_totals",
                            "SELECT 'tag', tag, n FROM entry_tag_counts ORDER BY tag",
                            "SELECT 'slot', sel, tag, slot, kind, n FROM entry_slots ORDER BY 2, 3, 4, 5",
                            "SELECT 'gram', term, doc FROM temp.search_vocab ORDER BY term",
                            "SELECT 'nul', rowid FROM entries_search_nul ORDER BY rowid"}) {
        for (auto& r : rows(db, sql)) out.push_back(std::move(r));
    }
    return out;
}

inline void foldAll(Store& s) {
    for (;;) {
        auto more = s.FoldStep();
        ASSERT_TRUE(more.ok()) << more.error().message();
        if (!*more) return;
    }
}

// The kept tables of a copy of the file counted afresh from its rows.
inline std::vector<std::string> recounted(Store& s, const std::string& copy) {
    EXPECT_TRUE(s.Backup(copy).ok());
    {
        test::RecorderConn raw(copy);
        raw.exec("DROP TABLE entry_fill");  // Open then replaces them all and fills them
    }
    auto fresh = Store::Open(copy);
    EXPECT_TRUE(fresh.ok()) << fresh.error().message();
    foldAll(**fresh);
    test::RecorderConn raw(copy);
    return keptContents(raw.handle());
}

// What the reads answer must be the scans' answers in the same state.
inline std::vector<std::string> scannedCounts(sqlite3* db) {
    auto out = rows(db, "SELECT COUNT(*), SUM(json_array_length(tags)=0) FROM entries");
    for (auto& r : rows(db, "SELECT value, COUNT(*) FROM entries, json_each(entries.tags) GROUP BY value "
                            "ORDER BY COUNT(*) DESC, value ASC")) {
        out.push_back(std::move(r));
    }
    return out;
}

inline std::vector<std::string> storeCounts(Store& s) {
    auto got = s.TagCounts(false, "");
    if (!got) return {"error: " + got.error().message()};
    std::vector<std::string> out = {std::to_string(got->Total) + "|" + std::to_string(got->Untagged)};
    for (const auto& t : got->Tags) out.push_back(t.Name + "|" + std::to_string(t.Count));
    return out;
}

// Entries of kind "note" tagged "a" per UTC day of January 2025, from the rows.
inline std::vector<int64_t> scannedDays(sqlite3* db) {
    std::vector<int64_t> out;
    for (int d = 1; d <= 4; ++d) {
        out.push_back(number(db, "SELECT COUNT(*) FROM entries WHERE kind='note' AND occurred_at >= '" +
                                     test::at(2025, 1, d, 0, 0) + "' AND occurred_at < '" +
                                     test::at(2025, 1, d + 1, 0, 0) +
                                     "' AND EXISTS (SELECT 1 FROM json_each(tags) WHERE value='a')"));
    }
    return out;
}

inline std::vector<int64_t> storeDays(Store& s) {
    auto got = s.DayCounts(*Location("UTC"), {2025, 1, 1}, 4, {"note", "a", false});
    return got ? *got : std::vector<int64_t>{-1};
}

inline std::vector<std::string> scannedSearch(sqlite3* db, const std::string& q) {
    return rows(db, "SELECT id FROM entries WHERE instr(lower(summary),lower('" + q + "'))>0 OR instr(lower(details),"
                    "lower('" + q + "'))>0 ORDER BY occurred_at DESC, id DESC LIMIT 5");
}

inline std::vector<std::string> storeSearch(Store& s, const std::string& q) {
    auto got = s.List({.Query = q, .Limit = 5});
    if (!got) return {"error: " + got.error().message()};
    std::vector<std::string> out;
    for (const auto& e : *got) out.push_back(e.ID);
    return out;
}

// Rows spread over four days, kinds and tags in turn; the search finds "needle" in a few old ones, far
// below the newest rows, so that it goes through the index.
inline void addRows(test::RecorderConn& raw, const std::string& prefix, int n, int fromMinute = 0) {
    static const char* tags[] = {"[]", R"(["a"])", R"(["a","b"])", R"(["b","b"])"};
    std::vector<test::EntryRow> batch;
    for (int i = 0; i < n; ++i) {
        test::EntryRow r;
        r.id = prefix + std::to_string(i);
        r.occurredAt = test::at(2025, 1, 1 + (fromMinute + i) % 4, (fromMinute + i) % 24, i % 60);
        r.kind = i % 3 ? "note" : "fix";
        r.tagsJSON = tags[i % 4];
        r.summary = i % 997 == 5 ? "the Needle " + std::to_string(i) : "hay " + std::to_string(i);
        batch.push_back(r);
    }
    raw.add(batch);
}

}  // namespace tavrick::journal::kept
