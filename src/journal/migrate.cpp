// Schema changes after the first release. Columns are only ever added, nullable, so an older app
// (which names every column it reads or writes) keeps working on a database this one has opened.
#include "journal/store.h"

namespace tavrick::journal {

namespace {

core::Result<bool> hasColumn(sqlite::Conn& db, const char* table, std::string_view column) {
    auto stmt = db.prepare(std::string("SELECT name FROM pragma_table_info('") + table + "')");
    if (!stmt) return stmt.error();
    for (;;) {
        auto row = stmt->step();
        if (!row) return row.error();
        if (!*row) return false;
        if (stmt->text(0) == column) return true;
    }
}

}  // namespace

core::Status migrate(sqlite::Conn& db) {
    // The common case reads only: a database already up to date takes no write lock.
    auto present = hasColumn(db, "recaps", "first_date");
    if (!present) return present.error();
    if (*present) return core::ok();

    sqlite::Transaction tx(db);
    if (auto st = tx.begin(true); !st) return st.error();
    // Another program may have added it between the look and the lock.
    present = hasColumn(db, "recaps", "first_date");
    if (!present) return present.error();
    if (!*present) {
        if (auto st = db.exec("ALTER TABLE recaps ADD COLUMN first_date TEXT"); !st) return st.error();
    }
    return tx.commit();
}

}  // namespace tavrick::journal
