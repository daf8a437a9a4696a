// The advisory lock on "oauth.lock" that makes credential operations exclusive across processes. Within
// one process the lock belongs to the process: every FileLock on the same file shares one hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace tavrick::chatgpt {

class FileLock {
  public:
    explicit FileLock(std::string path) : path_(std::move(path)) {}
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // True when the lock is now held: taken from the system, or joined at once when this process already
    // holds it (through this or another FileLock on the same file); false when another process has it.
    // Each true is matched by one unlock(); the system lock is let go when the process's last hold ends.
    // The file is created with permission 0600 on first use.
    core::Result<bool> tryLock();
    void unlock();
    const std::string& path() const { return path_; }

  private:
    using FileID = std::pair<unsigned long long, unsigned long long>;  // device, inode
    std::string path_;
    std::vector<FileID> holds_;  // guarded by the process-wide table's mutex
};

}  // namespace tavrick::chatgpt
