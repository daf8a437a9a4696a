// Who is at the other end of a connection to our loopback listener: a callback is believed only from a
// process of the user who started the sign-in.
#pragma once

#include <optional>

namespace tavrick::chatgpt {

// The user owning the other end of an accepted TCP connection on this machine, read from the kernel's
// socket tables; nullopt when they cannot tell (no such socket, or a system without such tables).
std::optional<unsigned> loopbackPeerOwner(int fd);

// Whether the other end of an accepted loopback connection belongs to this process's user. Where the
// system cannot tell at all, every local connection is taken as ours.
bool fromThisUser(int fd);

}  // namespace tavrick::chatgpt
