// The queue of a repository's hook events. Each hook appends its event while git waits for it, so the
// order of the lines is the order in which git ran the hooks; the workers the hooks start may run in
// any order, so one at a time (the one holding the drain lock) applies the queue from its front.
// Header only: the launcher links nothing of the recorder.
//
// A line is "post-commit\t<head>" or "post-rewrite\t<amend|rebase>\t<old> <new>\t<old> <new>...".
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrick::recorder {

// Set by the launcher for the worker it starts: the queue to drain. Its presence says the event is
// queued and the worker already runs detached.
inline constexpr const char* kHookQueueVariable = "TAVRICK_GIT_HOOK_QUEUE";
inline constexpr const char* kHookQueueDir = "git-queue";

// The queue of the git folder (a worktree has its own) in the state folder: named by a hash of the
// folder's path.
inline std::string hookQueuePath(const std::string& stateDir, const std::string& gitDir) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : gitDir) h = (h ^ c) * 1099511628211ull;
    static const char digits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) name[static_cast<std::size_t>(i)] = digits[h & 15];
    return stateDir + "/" + kHookQueueDir + "/" + name;
}

// The queue line of an event: post-commit's new HEAD, or post-rewrite's kind and the "<old> <new>
// [extra]" lines git gave on its standard input. "" when there is nothing to record.
inline std::string hookEventLine(const std::string& hook, const std::string& kind, const std::string& head,
                                 const std::string& rewriteInput) {
    auto hex = [](const std::string& s) {
        if (s.empty()) return false;
        for (char c : s) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        }
        return true;
    };
    if (hook == "post-commit") return hex(head) ? "post-commit\t" + head + "\n" : "";
    if (hook != "post-rewrite" || (kind != "amend" && kind != "rebase")) return "";
    std::string line = "post-rewrite\t" + kind;
    bool any = false;
    for (std::size_t at = 0; at < rewriteInput.size();) {
        auto end = rewriteInput.find('\n', at);
        if (end == std::string::npos) end = rewriteInput.size();
        std::string l = rewriteInput.substr(at, end - at);
        at = end + 1;
        auto sp = l.find(' ');
        if (sp == std::string::npos) continue;
        auto sp2 = l.find(' ', sp + 1);
        std::string oldHash = l.substr(0, sp), newHash = l.substr(sp + 1, sp2 == std::string::npos ? sp2 : sp2 - sp - 1);
        if (!hex(oldHash) || !hex(newHash)) continue;
        line += "\t" + oldHash + " " + newHash;
        any = true;
    }
    return any ? line + "\n" : "";
}

// The queue file, open and locked exclusively for the life of the value (appends and removals are
// short; the drain lock is another file).
class LockedHookQueue {
public:
    explicit LockedHookQueue(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~LockedHookQueue() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockedHookQueue(const LockedHookQueue&) = delete;
    LockedHookQueue& operator=(const LockedHookQueue&) = delete;

    bool ok() const { return fd_ >= 0; }

    bool append(const std::string& line) {
        if (fd_ < 0 || ::lseek(fd_, 0, SEEK_END) < 0) return false;
        return writeAll(line);
    }

    // The whole queue; nullopt when it cannot be read.
    std::optional<std::string> read() {
        if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return std::nullopt;
        std::string text;
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) return text;
            text.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Drops the first line when it is still line (only a drainer removes lines, one at a time).
    bool removeFront(const std::string& line) {
        auto text = read();
        if (!text) return false;
        if (text->compare(0, line.size(), line) != 0) return false;
        std::string rest = text->substr(line.size());
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return false;
        return writeAll(rest);
    }

private:
    bool writeAll(const std::string& text) {
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    int fd_ = -1;
};

}  // namespace tavrick::recorder
