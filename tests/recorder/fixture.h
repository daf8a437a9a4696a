// Runs the built tavrick recorder against throwaway databases, and reads what it wrote the way the
// app does (through the journal store) or raw (through SQLite).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "journal/store.h"
#include "process.h"
#include "support/temp_dir.h"

namespace tavrick::test {

class RecorderTest : public ::testing::Test {
  protected:
    // The recorder with the given arguments; it starts in the temporary folder (outside any git
    // work tree) with none of the TAVRICK_ variables set unless opts says otherwise.
    ProcessResult tavrick(const std::vector<std::string>& args, ProcessOptions opts = {}) {
        std::vector<std::string> argv{TAVRICK_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        for (const char* name : {"TAVRICK_DB", "TAVRICK_TIMEZONE"}) opts.env.try_emplace(name, std::nullopt);
        if (opts.cwd.empty()) opts.cwd = tmp.path();
        return runProcess(argv, opts);
    }

    // The entries as the app lists them, newest first.
    std::vector<journal::Entry> entries(const std::string& path) {
        auto store = journal::Store::Open(path);
        EXPECT_TRUE(store.ok()) << store.error().message();
        if (!store) return {};
        auto list = (*store)->List({.Limit = 100000});
        EXPECT_TRUE(list.ok()) << list.error().message();
        return list ? *list : std::vector<journal::Entry>{};
    }

    // One integer from a raw query of the file.
    static long long scalar(const std::string& path, const std::string& sql) {
        sqlite3* db = nullptr;
        long long v = -1;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW) {
                v = sqlite3_column_int64(st, 0);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return v;
    }

    // The path with every symbolic link resolved, as the recorder stores projects.
    static std::string real(const std::string& path) { return std::filesystem::canonical(path).string(); }

    static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    // Every name under root (folders and files, relative), to tell that a command wrote nothing.
    static std::set<std::string> tree(const std::string& root) {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            out.insert(std::filesystem::relative(e.path(), root).string());
        }
        return out;
    }

    TempDir tmp;
    std::string db = tmp.file("journal.db");
};

}  // namespace tavrick::test
