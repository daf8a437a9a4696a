#include "chatgpt/peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tavrick::chatgpt {

namespace {

// The socket with local address `from` and remote address `to`, looked up by its exact address pair
// through the kernel's socket diagnostics.
std::optional<unsigned> ownerByDiag(const sockaddr_in& from, const sockaddr_in& to) {
    int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return std::nullopt;
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } msg{};
    msg.nlh.nlmsg_len = sizeof msg;
    msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nlh.nlmsg_flags = NLM_F_REQUEST;
    msg.req.sdiag_family = AF_INET;
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    msg.req.id.idiag_sport = from.sin_port;
    msg.req.id.idiag_dport = to.sin_port;
    msg.req.id.idiag_src[0] = from.sin_addr.s_addr;
    msg.req.id.idiag_dst[0] = to.sin_addr.s_addr;
    msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<unsigned> owner;
    if (::sendto(nl, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof msg)) {
        alignas(nlmsghdr) char buf[8192];
        ssize_t n;
        while ((n = ::recv(nl, buf, sizeof buf, 0)) < 0 && errno == EINTR) {
        }
        auto* h = reinterpret_cast<nlmsghdr*>(buf);
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // The answer names the socket found: make sure it is the one asked for.
            if (m->id.idiag_sport == from.sin_port && m->id.idiag_dport == to.sin_port &&
                m->id.idiag_src[0] == from.sin_addr.s_addr && m->id.idiag_dst[0] == to.sin_addr.s_addr) {
                owner = m->idiag_uid;
            }
        }
    }
    ::close(nl);
    return owner;
}

// The same from /proc/net/tcp, where the socket diagnostics are not available. Addresses are printed
// as the raw 32-bit value in hex, ports in host order.
std::optional<unsigned> ownerByProc(const sockaddr_in& from, const sockaddr_in& to) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned uid = 0;
        if (!(row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        auto same = [](const std::string& field, const sockaddr_in& a) {
            if (field.size() != 13 || field[8] != ':') return false;
            unsigned long addr = std::strtoul(field.substr(0, 8).c_str(), nullptr, 16);
            unsigned long port = std::strtoul(field.c_str() + 9, nullptr, 16);
            return static_cast<std::uint32_t>(addr) == a.sin_addr.s_addr && port == ntohs(a.sin_port);
        };
        if (same(local, from) && same(remote, to)) return uid;
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> loopbackPeerOwner(int fd) {
    sockaddr_in peer{}, local{};
    socklen_t plen = sizeof peer, llen = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen) != 0 || peer.sin_family != AF_INET ||
        local.sin_family != AF_INET) {
        return std::nullopt;
    }
    // The other end is the socket whose own address is our peer and whose peer is us.
    if (auto owner = ownerByDiag(peer, local)) return owner;
    return ownerByProc(peer, local);
}

bool fromThisUser(int fd) {
    auto owner = loopbackPeerOwner(fd);
    return owner && *owner == ::geteuid();
}

}  // namespace tavrick::chatgpt
