/*
 * Holds the SQL script that Store::Open runs on each writable open, before migrate; IF NOT EXISTS
 * lets it run again on an existing database, but also means that a column changed here does not
 * reach a table already made.
 */
#include "journal/store.h"

namespace tavrick::journal {

// entries_event allows an event_key once per project and leaves out NULL keys; EntryInserter binds
// NULL for an empty key and counts on this index to have a repeat ignored. entries_time matches
// List's order, newest first, then id.
const char* const kSchema = R"(CREATE TABLE IF NOT EXISTS entries (
    id TEXT PRIMARY KEY,
    occurred_at TEXT NOT NULL,
    timezone TEXT NOT NULL,
    project TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '[]',
    kind TEXT NOT NULL,
    summary TEXT NOT NULL,
    details TEXT NOT NULL DEFAULT '',
    source_ref TEXT NOT NULL DEFAULT '',
    event_key TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS entries_event ON entries(project, event_key) WHERE event_key IS NOT NULL;
CREATE INDEX IF NOT EXISTS entries_time ON entries(occurred_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS entries_project_time ON entries(project, occurred_at DESC);

CREATE TABLE IF NOT EXISTS todos (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    details TEXT NOT NULL DEFAULT '',
    project TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL,
    completed_at TEXT
);
CREATE INDEX IF NOT EXISTS todos_status_time ON todos(completed_at, created_at DESC);
CREATE INDEX IF NOT EXISTS todos_project ON todos(project);

CREATE TABLE IF NOT EXISTS recaps (
    id TEXT PRIMARY KEY,
    date TEXT NOT NULL,
    timezone TEXT NOT NULL,
    language TEXT NOT NULL,
    model TEXT NOT NULL,
    markdown TEXT NOT NULL,
    sources TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    first_date TEXT
);
CREATE INDEX IF NOT EXISTS recaps_date ON recaps(date DESC, updated_at DESC);
)";

}  // namespace tavrick::journal
