#!/usr/bin/env bash
# cmake/CheckSqliteTrigram.cmake: a configure passes with the SQLite the build links, and stops with
# its message where FTS5's trigram tokenizer is missing (a stand-in SQLite whose every statement fails).
set -euo pipefail
src=${1:?usage: sqlite_trigram_check.sh SOURCE_DIR [CMAKE]}
cmake=${2:-cmake}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/project" "$tmp/stub"
cat >"$tmp/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(trigram_check LANGUAGES CXX)
if(STUB)
  add_library(SQLite::SQLite3 INTERFACE IMPORTED)
  set_target_properties(SQLite::SQLite3 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$tmp/stub")
  set(SQLite3_VERSION 3.31.1)
  set(SQLite3_LIBRARIES stub)
else()
  find_package(SQLite3 REQUIRED)
endif()
include("$src/cmake/CheckSqliteTrigram.cmake")
tavrick_check_sqlite_trigram()
CMAKE
cat >"$tmp/stub/sqlite3.h" <<'STUB'
// An SQLite built without FTS5: every CREATE VIRTUAL TABLE ... USING fts5 fails.
typedef struct sqlite3 sqlite3;
#define SQLITE_OK 0
#define SQLITE_ERROR 1
inline int sqlite3_open(const char*, sqlite3** db) { *db = nullptr; return SQLITE_OK; }
inline int sqlite3_exec(sqlite3*, const char*, void*, void*, char**) { return SQLITE_ERROR; }
inline int sqlite3_close(sqlite3*) { return SQLITE_OK; }
STUB
failures=0
if ! out=$("$cmake" -S "$tmp/project" -B "$tmp/real" 2>&1); then
  echo "FAILED: the configure check refuses the SQLite the build links:"$'\n'"$out"
  failures=$((failures + 1))
else
  echo "ok: the SQLite the build links passes"
fi
if out=$("$cmake" -S "$tmp/project" -B "$tmp/stub-build" -DSTUB=ON 2>&1); then
  echo "FAILED: a configure without the trigram tokenizer went on"
  failures=$((failures + 1))
elif ! grep -q "SQLite 3.31.1 (stub) has no FTS5 trigram tokenizer" <<<"$out"; then
  echo "FAILED: the configure stopped without saying why:"$'\n'"$out"
  failures=$((failures + 1))
else
  echo "ok: SQLite without the trigram tokenizer stops the configure with its message"
fi
echo "$((2 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
