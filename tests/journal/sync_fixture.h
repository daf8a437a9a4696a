// Devices with a journal each and their own view of a shared folder, and a small sync tool that
// moves the files between those views the way real ones do: late, in pieces, twice, out of order,
// or as conflicted copies.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "journal/store.h"
#include "journal/sync.h"
#include "journal/sync_segment.h"
#include "support/temp_dir.h"

namespace tavrick::journal {

struct Device {
    explicit Device(const std::string& name) {
        std::filesystem::create_directories(folder());
        auto s = Store::Open(dir.file("log.db"));
        EXPECT_TRUE(s.ok()) << s.error().message();
        store = std::move(*s);
        sync = std::make_unique<Sync>(*store);
        EXPECT_TRUE(sync->SetFolder(folder()).ok());
        EXPECT_TRUE(sync->SetName(name).ok());
        id = sync->Device()->ID;
    }
    std::string folder() const { return dir.path() + "/shared"; }

    SyncReport run() {
        auto r = sync->Run();
        EXPECT_TRUE(r.ok()) << r.error().message();
        return r.ok() ? *r : SyncReport{};
    }
    void exec(const std::string& sql) {
        auto st = store->withConnection([&](sqlite::Conn& db) { return db.exec(sql); });
        ASSERT_TRUE(st.ok()) << st.error().message();
    }
    // What a machine whose clock reads `at` would have logged for every write not yet synced.
    void editedAt(const std::string& at) { exec("UPDATE sync_log SET at='" + at + "'"); }

    // Everything the journal holds, as the export writes it.
    std::string state() {
        auto d = store->ExportData();
        EXPECT_TRUE(d.ok());
        return d.ok() ? exportDocument(*d) : "";
    }
    std::vector<Todo> todos() {
        TodoFilter f;
        f.Status = "all";
        f.Limit = 1000;
        auto t = store->ListTodos(f);
        EXPECT_TRUE(t.ok());
        return t.ok() ? *t : std::vector<Todo>{};
    }
    std::vector<std::string> todoTitles() {
        std::vector<std::string> out;
        for (const auto& t : todos()) out.push_back(t.Title);
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<Sync> sync;
    std::string id;
};

// Copies files between the devices' views of the folder.
struct SyncTool {
    // The segments `from` wrote, as paths relative to the folder, in name order.
    static std::vector<std::string> segments(const Device& from) {
        std::vector<std::string> out;
        for (const auto& f : std::filesystem::directory_iterator(from.folder() + "/" + from.id)) {
            std::string name = f.path().filename().string();
            if (segmentSeq(name)) out.push_back(from.id + "/" + name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Writes the file (or its first `bytes` bytes, as a growing file on a network share shows) under
    // `as` (default: its own name) in to's view.
    static void copy(const Device& from, const Device& to, const std::string& rel, std::size_t bytes = std::string::npos,
                     const std::string& as = "") {
        std::string content = test::readFile(from.folder() + "/" + rel);
        std::string target = to.folder() + "/" + (as.empty() ? rel : as);
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        test::writeFile(target, content.substr(0, std::min(bytes, content.size())));
    }
    static void deliverAll(const Device& from, const Device& to) {
        for (const auto& rel : segments(from)) copy(from, to, rel);
    }
};

inline bool anyNote(const SyncReport& r, const std::string& part) {
    return std::any_of(r.Notes.begin(), r.Notes.end(), [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

}  // namespace tavrick::journal
