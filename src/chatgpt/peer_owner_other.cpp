// Systems without a socket table we can read: every local connection is taken as the user's own.
#include "chatgpt/peer_owner.h"

namespace tavrick::chatgpt {

std::optional<unsigned> loopbackPeerOwner(int) { return std::nullopt; }

bool fromThisUser(int) { return true; }

}  // namespace tavrick::chatgpt
