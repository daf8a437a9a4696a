#include "chatgpt/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"

namespace tavrick::chatgpt {

core::Result<bool> FileLock::tryLock() {
    std::lock_guard g(m_);
    if (fd_ >= 0) return true;
    int fd = ::open(path_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return core::pathError("open", path_, errno);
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
    fd_ = fd;
    return true;
}

void FileLock::unlock() {
    std::lock_guard g(m_);
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tavrick::chatgpt
