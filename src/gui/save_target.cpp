/*
 * Writes a new file straight to its path, or builds a replacement in a sibling folder and renames
 * it into place.
 */
#include "gui/save_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/files.h"

namespace tavrick::gui {

saveTarget chosenTarget(const std::string& path) {
    struct stat st {};
    // lstat() does not follow links, so a dangling symlink counts as existing too.
    return {path, !path.empty() && ::lstat(path.c_str(), &st) == 0};
}

core::Status writeTarget(const saveTarget& target, const std::function<core::Status(const std::string& to)>& write) {
    if (!target.replace) return write(target.path);
    const auto slash = target.path.find_last_of('/');
    // For "/a.md" the slash is at 0, and the max keeps "/" instead of an empty folder.
    const std::string folder = slash == std::string::npos ? "." : target.path.substr(0, std::max<size_t>(slash, 1));
    const std::string name = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
    // A folder of our own (mode 0700): nobody else can put or swap a file under the new one's name.
    std::string beside = folder + "/." + name + ".XXXXXX";
    // mkdtemp() fills in the X's within beside itself, so fresh can only be built afterwards.
    if (!::mkdtemp(beside.data())) return core::pathError("mkdir", beside, errno);
    const std::string fresh = beside + "/" + name;
    core::Status done = write(fresh);
    if (done && ::rename(fresh.c_str(), target.path.c_str()) != 0) done = core::pathError("rename", target.path, errno);
    if (!done) ::unlink(fresh.c_str());
    ::rmdir(beside.c_str());
    return done;
}

}  // namespace tavrick::gui
