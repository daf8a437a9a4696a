// Row readers shared by the store's queries (internal to the journal layer).
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "journal/entry.h"
#include "journal/recap.h"
#include "journal/sqlite.h"
#include "journal/todo.h"

namespace tavrick::journal {

// Each reads the current row into a record built in place.
core::Status scan(const sqlite::Stmt& row, Entry& e);
core::Status scanTodo(const sqlite::Stmt& row, Todo& t);
core::Status scanRecap(const sqlite::Stmt& row, Recap& r);

// Steps through every row, reading each with read; the first failure ends the walk.
template <class T, class Read>
core::Result<std::vector<T>> readAll(sqlite::Stmt& stmt, Read read, std::size_t expected = 0) {
    std::vector<T> out;
    out.reserve(expected);
    for (;;) {
        auto more = stmt.step();
        if (!more) return more.error();
        if (!*more) return out;
        if (auto st = read(stmt, out.emplace_back()); !st) return st.error();
    }
}

// The first column of every row, as text.
inline core::Result<std::vector<std::string>> readTexts(sqlite::Stmt& stmt) {
    return readAll<std::string>(stmt, [](const sqlite::Stmt& row, std::string& text) -> core::Status {
        text = row.text(0);
        return core::ok();
    });
}

}  // namespace tavrick::journal
