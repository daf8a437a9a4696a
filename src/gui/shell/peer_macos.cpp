// macOS: the effective user of the peer of a local socket.
#include <sys/types.h>
#include <unistd.h>

#include "gui/shell/single_instance.h"

namespace tavrick::gui {

bool peerIsUs(int fd) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0) return false;
    return uid == geteuid();
}

}  // namespace tavrick::gui
