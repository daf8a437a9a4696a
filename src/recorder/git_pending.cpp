/*
 * Keeps pairs of old and new commit hashes in one text file shared by all repositories, a
 * tab-separated line per pair. Queueing appends lines; applying splits them by repository, hands
 * the matching ones to a callback and writes back the rest. Both hold an exclusive lock from
 * opening to return, so neither can slip between the other's read and rewrite.
 */
#include "recorder/git_pending.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "recorder/git_hook_run.h"
#include "recorder/git_run.h"

namespace tavrick::recorder {
namespace {

using core::Result;
using core::Status;

// The queue file, open and locked exclusively for the life of the value.
class LockedQueue {
public:
    static Result<LockedQueue> open() {
        auto dir = stateDir();
        if (!dir) return dir.error();
        if (auto made = core::makeDirs(*dir, 0700); !made) return made.error();
        LockedQueue q;
        q.path_ = *dir + "/" + kPendingName;
        // Without O_CLOEXEC, a program started while the queue is held would inherit the
        // descriptor and could keep the lock after ours is closed.
        q.fd_ = ::open(q.path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (q.fd_ < 0) return core::pathError("open", q.path_, errno);
        while (::flock(q.fd_, LOCK_EX) != 0) {
            if (errno != EINTR) return core::pathError("lock", q.path_, errno);
        }
        return q;
    }
    // The source gives up its descriptor, or its destructor would close it and drop the lock.
    LockedQueue(LockedQueue&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
    ~LockedQueue() {
        if (fd_ >= 0) ::close(fd_);
    }

    Result<std::string> read() {
        std::string text;
        char buf[8192];
        if (::lseek(fd_, 0, SEEK_SET) < 0) return core::pathError("seek", path_, errno);
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return core::pathError("read", path_, errno);
            if (n == 0) return text;
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    Status replace(const std::string& text) {
        if (::ftruncate(fd_, 0) != 0) return core::pathError("truncate", path_, errno);
        if (::lseek(fd_, 0, SEEK_SET) < 0) return core::pathError("seek", path_, errno);
        return core::writeAll(fd_, text, path_);
    }
    Status append(const std::string& text) {
        if (::lseek(fd_, 0, SEEK_END) < 0) return core::pathError("seek", path_, errno);
        return core::writeAll(fd_, text, path_);
    }

private:
    LockedQueue() = default;
    int fd_ = -1;
    std::string path_;
};

}  // namespace

Status queueRewrites(const std::string& commonDir, const RewritePairs& pairs) {
    auto q = LockedQueue::open();
    if (!q) return q.error();
    std::string text;
    for (const auto& [oldHash, newHash] : pairs) text += commonDir + "\t" + oldHash + "\t" + newHash + "\n";
    return q->append(text);
}

// apply must not open the queue itself: it would wait forever for the lock held here.
Status applyQueuedRewrites(const std::string& commonDir, const std::function<Status(const RewritePairs&)>& apply) {
    auto q = LockedQueue::open();
    if (!q) return q.error();
    auto text = q->read();
    if (!text) return text.error();
    RewritePairs mine;
    std::string others;
    for (const auto& line : lines(*text)) {
        auto t1 = line.find('\t');
        auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;  // not a line of ours: dropped
        if (line.substr(0, t1) == commonDir) {
            // For "/r/.git", tab, "a1", tab, "b2", t1 is 7 and t2 is 10: the old hash is the 2
            // characters from 8, the new one starts at 11.
            mine.emplace_back(line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1));
        } else {
            others += line + "\n";
        }
    }
    if (mine.empty()) return core::ok();
    // A failed apply returns before the file is touched, so its pairs stay queued for the next
    // call.
    if (auto st = apply(mine); !st) return st;
    return q->replace(others);
}

}  // namespace tavrick::recorder
