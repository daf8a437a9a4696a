#include "chatgpt/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "core/files.h"

namespace tavrick::chatgpt {

namespace {

// The system locks this process holds, by file: one descriptor each, and how many holds share it. A file
// is known by its identity rather than its path, so two spellings of one folder share the lock too.
struct Held {
    int fd = -1;
    int holds = 0;
};

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

std::map<std::pair<unsigned long long, unsigned long long>, Held>& table() {
    static std::map<std::pair<unsigned long long, unsigned long long>, Held> t;
    return t;
}

}  // namespace

FileLock::~FileLock() {
    while (!holds_.empty()) unlock();
}

core::Result<bool> FileLock::tryLock() {
    std::lock_guard g(tableMutex());
    int fd = ::open(path_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return core::pathError("open", path_, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return core::pathError("stat", path_, err);
    }
    FileID id{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    if (auto it = table().find(id); it != table().end()) {
        ::close(fd);
        ++it->second.holds;
        holds_.push_back(id);
        return true;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return false;
        return core::pathError("flock", path_, err);
    }
    table()[id] = Held{fd, 1};
    holds_.push_back(id);
    return true;
}

void FileLock::unlock() {
    std::lock_guard g(tableMutex());
    if (holds_.empty()) return;
    FileID id = holds_.back();
    holds_.pop_back();
    auto it = table().find(id);
    if (it == table().end() || --it->second.holds > 0) return;
    ::flock(it->second.fd, LOCK_UN);
    ::close(it->second.fd);
    table().erase(it);
}

}  // namespace tavrick::chatgpt
