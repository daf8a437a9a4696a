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

bool hasTable(sqlite::Conn& db, std::string_view table, core::Status& err) {
    auto stmt = db.prepare("SELECT 1 FROM main.sqlite_master WHERE type='table' AND name=?");
    if (!stmt) {
        err = stmt.error();
        return false;
    }
    stmt->bind(table);
    auto row = stmt->step();
    if (!row) {
        err = row.error();
        return false;
    }
    return *row;
}

}  // namespace

core::Status readableSchema(sqlite::Conn& db) {
    const std::string schema(kSchema);
    const std::string create = "CREATE TABLE IF NOT EXISTS ";
    for (std::size_t at = schema.find(create); at != std::string::npos; at = schema.find(create, at + 1)) {
        const std::size_t nameEnd = schema.find(' ', at + create.size());
        const std::string name = schema.substr(at + create.size(), nameEnd - at - create.size());
        core::Status err = core::ok();
        const bool present = hasTable(db, name, err);
        if (!err) return err;
        std::string sql;
        if (!present) {
            // The table as kSchema makes it, under another name, and a view of it under its own.
            const std::size_t end = schema.find(");", nameEnd);
            sql = "CREATE TEMP TABLE " + name + "_missing" + schema.substr(nameEnd, end + 2 - nameEnd) +
                  "CREATE TEMP VIEW " + name + " AS SELECT * FROM temp." + name + "_missing;";
        } else if (name == "recaps") {
            auto first = hasColumn(db, "recaps", "first_date");
            if (!first) return first.error();
            if (!*first) sql = "CREATE TEMP VIEW recaps AS SELECT *, NULL AS first_date FROM main.recaps;";
        }
        if (!sql.empty()) {
            if (auto st = db.exec(sql); !st) return st;
        }
    }
    return core::ok();
}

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
