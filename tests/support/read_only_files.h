// Database files this process may only read, for tests that run as root too (where chmod does not
// stop a write): while a ReadOnlyFiles lives, SQLite's default file system opens the listed files for
// reading when asked to open them for writing, exactly as it falls back when the kernel refuses the
// write access (SQLite then reports the connection read-only, and its first write fails).
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace tavrick::test {

class ReadOnlyFiles {
public:
    ReadOnlyFiles() {
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "read-only-files";
        vfs_.pAppData = this;
        vfs_.xOpen = &ReadOnlyFiles::open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~ReadOnlyFiles() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
    }
    ReadOnlyFiles(const ReadOnlyFiles&) = delete;
    ReadOnlyFiles& operator=(const ReadOnlyFiles&) = delete;

    // Connections opened from now on read path (the database file itself; its -wal and -shm files
    // stay writable, as beside a file the user made read-only in a folder of theirs).
    void add(const std::string& path) {
        std::lock_guard lock(mu_);
        paths_.insert(path);
    }
    void remove(const std::string& path) {
        std::lock_guard lock(mu_);
        paths_.erase(path);
    }

private:
    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<ReadOnlyFiles*>(vfs->pAppData);
        if (name && (flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READWRITE)) {
            std::lock_guard lock(self->mu_);
            if (self->paths_.count(name)) {
                flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
            }
        }
        return self->base_->xOpen(self->base_, name, file, flags, outFlags);
    }

    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs vfs_{};
    std::mutex mu_;
    std::set<std::string> paths_;
};

}  // namespace tavrick::test
