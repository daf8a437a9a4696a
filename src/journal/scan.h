// Row readers shared by the store's queries (internal to the journal layer).
#pragma once

#include "core/error.h"
#include "journal/entry.h"
#include "journal/recap.h"
#include "journal/sqlite.h"
#include "journal/todo.h"

namespace tavrick::journal {

core::Result<Entry> scan(const sqlite::Stmt& row);
core::Result<Todo> scanTodo(const sqlite::Stmt& row);
core::Result<Recap> scanRecap(const sqlite::Stmt& row);

// Steps through every row, reading each with read; the first failure ends the walk.
template <class T, class Read>
core::Result<std::vector<T>> readAll(sqlite::Stmt& stmt, Read read) {
    std::vector<T> out;
    for (;;) {
        auto more = stmt.step();
        if (!more) return more.error();
        if (!*more) return out;
        auto item = read(stmt);
        if (!item) return item.error();
        out.push_back(std::move(*item));
    }
}

}  // namespace tavrick::journal
