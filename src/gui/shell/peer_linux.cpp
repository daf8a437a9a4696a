// Linux: the kernel's record of the peer process of a local socket.
#include <sys/socket.h>
#include <unistd.h>

#include "gui/shell/single_instance.h"

namespace tavrick::gui {

bool peerIsUs(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == geteuid();
}

}  // namespace tavrick::gui
