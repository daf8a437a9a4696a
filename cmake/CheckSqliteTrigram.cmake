# The journal's search index is an FTS5 table with the trigram tokenizer (SQLite 3.34 or later, built
# with FTS5): without it every journal fails to open at run time. Checked here, once, against the SQLite
# the build links, so that a missing feature is a configure error that says what to install.
include(CheckCXXSourceRuns)
include(CMakePushCheckState)

function(tavrick_check_sqlite_trigram)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_LIBRARIES SQLite::SQLite3)
  set(CMAKE_REQUIRED_QUIET ON)
  # The index exactly as the journal makes it, and a search through it.
  check_cxx_source_runs([=[
#include <sqlite3.h>
int main() {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
    int rc = sqlite3_exec(db,
        "CREATE VIRTUAL TABLE t USING fts5(summary, details, content='', tokenize='trigram', detail='none', columnsize=0);"
        "INSERT INTO t(rowid, summary, details) VALUES (1, 'Shipped', '');"
        "SELECT rowid FROM t WHERE t MATCH 'hip';",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}
]=] TAVRICK_SQLITE_HAS_TRIGRAM)
  cmake_pop_check_state()
  if(NOT TAVRICK_SQLITE_HAS_TRIGRAM)
    # Checked again by the next configure, once a fitting SQLite is there.
    unset(TAVRICK_SQLITE_HAS_TRIGRAM CACHE)
    message(FATAL_ERROR
      "SQLite ${SQLite3_VERSION} (${SQLite3_LIBRARIES}) has no FTS5 trigram tokenizer, which the journal's "
      "search index needs: use SQLite 3.34 or later built with FTS5 (Debian 12: apt-get install "
      "libsqlite3-dev), or point SQLite3_INCLUDE_DIR and SQLite3_LIBRARY at such a build.")
  endif()
endfunction()
