// Entry counts kept in the database: the sidebar's totals and tag counts read a few rows instead of
// every row's JSON (see entry_counts.cpp). The caller reads in a snapshot where the tables are settled.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "journal/sqlite.h"
#include "journal/tags.h"

namespace tavrick::journal {

// TagCounts of every entry from the kept counts; nullopt when they cannot stand for the scan (a row
// whose tags are not an array of texts, whose scan gives what SQLite's JSON functions make of it).
core::Result<std::optional<TagCountsResult>> readEntryCounts(sqlite::Conn& db);
// Tags (every tag of entries and todos, most used first) with the entries' part from the kept counts;
// nullopt as for readEntryCounts.
core::Result<std::optional<std::vector<std::string>>> readKnownTags(sqlite::Conn& db);

}  // namespace tavrick::journal
