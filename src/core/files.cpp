/*
 * Cleans paths, creates folders and writes new files on POSIX calls, turning errno into errors
 * that name the operation and path. createExclusive opens the file and hands its descriptor to a
 * callback, for which writeAll can do the writing.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tavrick::core {

Error pathError(const char* op, const std::string& path, int err) {
    // The system's reason stays an error of its own, so callers can tell which it was.
    return Error::wrap(std::string(op) + " " + path, Error(std::strerror(err)));
}

// Works on the text alone and does not look at the disk or resolve links. "a//./b/" becomes "a/b",
// and a path that cancels out, like "a/..", becomes ".".
std::string cleanPath(const std::string& path) {
    if (path.empty()) return ".";
    bool rooted = path[0] == '/';
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." removes the part before it unless that is itself a kept "..". At the root it is
            // dropped: "/../b" gives "/b", while "a/../../b" gives "../b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

Result<std::string> absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return cleanPath(path);
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return Error("getwd: " + ec.message());
    // An empty path yields the working directory itself, since cleaning drops the trailing slash.
    return cleanPath(cwd.string() + "/" + path);
}

// Creates missing parents first by calling itself on the path up to the last slash, and stops at
// the first folder that exists.
Status makeDirs(const std::string& path, mode_t mode) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ok();
        return pathError("mkdir", path, ENOTDIR);
    }
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        auto parent = makeDirs(path.substr(0, slash), mode);
        if (!parent) return parent;
    }
    // EEXIST is accepted because another process may create the folder after the stat. It also
    // covers "a/b/", whose parent call has just made "a/b".
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return pathError("mkdir", path, errno);
    return ok();
}

Status writeAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        // A write may take only part of the data, so the loop goes on with the rest; an
        // interrupted call is repeated.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return pathError("write", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

Status createExclusive(const std::string& path, mode_t mode, const std::function<Status(int fd)>& write) {
    // O_EXCL makes this fail when the path already exists, so an existing file is neither
    // overwritten nor, on failure, removed below.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return pathError("open", path, errno);
    Status written = write(fd);
    // Data already in the page cache can still fail to reach the disk; fsync reports it here.
    if (written && ::fsync(fd) != 0 && errno != EINVAL) written = pathError("sync", path, errno);
    // Closed on every path, but a close error counts only if nothing failed earlier, so the first
    // cause is the one reported.
    int closed = ::close(fd);
    if (written && closed != 0) written = pathError("close", path, errno);
    if (!written) ::unlink(path.c_str());
    return written;
}

}  // namespace tavrick::core
