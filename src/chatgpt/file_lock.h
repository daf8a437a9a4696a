// The advisory lock on "oauth.lock" that makes credential operations exclusive across processes.
#pragma once

#include <mutex>
#include <string>

#include "core/error.h"

namespace tavrick::chatgpt {

class FileLock {
public:
    explicit FileLock(std::string path) : path_(std::move(path)) {}
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // True when the lock is now held (also when this process already held it); false when another
    // holder has it. The file is created with permission 0600 on first use.
    core::Result<bool> tryLock();
    void unlock();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::mutex m_;
    int fd_ = -1;
};

}  // namespace tavrick::chatgpt
