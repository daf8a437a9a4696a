/*
 * Holds what the subcommands share: error reporting, exit statuses, and finding the journal and
 * companion programs. companionProgram builds on selfPath, whose fallback "tavrick" has no slash
 * and so leads to an empty result. flushedStatus replaces the given status with 1 when output
 * could not be written.
 */
#include "recorder/commands.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "core/files.h"
#include "core/text.h"
#include "journal/store.h"

namespace tavrick::recorder {

int fail(int status, const std::string& message) {
    std::cerr << "tavrick: " << message << '\n';
    return status;
}

int flushedStatus(int status) {
    std::cout.flush();
    if (!std::cout.good()) return fail(1, "write standard output failed");
    return status;
}

core::Result<std::string> databasePath(const std::string& dbOption) {
    if (!dbOption.empty()) return dbOption;
    return journal::DefaultPath();
}

core::Status journalExists(const std::string& path) {
    struct stat st {};
    // Only a missing file or folder counts as absent. Other errors, such as a denied permission,
    // pass here and are left to the step that opens the journal.
    if (::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return core::ok();
    auto abs = core::absolutePath(path);
    return core::Error("no journal at " + core::quote(abs ? *abs : path) +
                       " (tavrick add and the app create one; check -db and TAVRICK_DB)");
}

std::string selfPath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    if (n <= 0) return "tavrick";
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string companionProgram(const std::string& name) {
    std::string self = selfPath();
    auto slash = self.rfind('/');
    if (slash == std::string::npos) return "";
    std::string dir = self.substr(0, slash);
    for (const std::string& path : {dir + "/" + name, dir + "/../libexec/tavrick/" + name}) {
        char real[PATH_MAX];
        if (::access(path.c_str(), X_OK) == 0 && ::realpath(path.c_str(), real)) return real;
    }
    return "";
}

}  // namespace tavrick::recorder
