// The owner of a loopback peer's socket, from the kernel's socket table.

#include "socket_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text.h"

namespace vd::app {

namespace {

constexpr const char* kProcTcp = "/proc/net/tcp";
constexpr const char* kProcTcp6 = "/proc/net/tcp6";
constexpr int kNetlinkWaitMs = 1000;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

uint16_t portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(a).sin_port;
    return reinterpret_cast<const sockaddr_in6&>(a).sin6_port;
}

void copyAddr(const sockaddr_storage& a, __be32 out[4]) {
    if (a.ss_family == AF_INET) {
        out[0] = reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr;
    } else {
        std::memcpy(out, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, 16);
    }
}

// Asks sock_diag for the one TCP socket whose own address is self and whose peer is other.
std::optional<uid_t> netlinkOwner(const sockaddr_storage& self, const sockaddr_storage& other) {
    Fd nl{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (nl.fd < 0) return std::nullopt;
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } msg{};
    msg.nlh.nlmsg_len = sizeof msg;
    msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nlh.nlmsg_flags = NLM_F_REQUEST;
    msg.nlh.nlmsg_seq = 1;
    msg.req.sdiag_family = static_cast<__u8>(self.ss_family);
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    msg.req.id.idiag_sport = portOf(self);
    msg.req.id.idiag_dport = portOf(other);
    copyAddr(self, msg.req.id.idiag_src);
    copyAddr(other, msg.req.id.idiag_dst);
    msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl.fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;
    timeval tv{0, kNetlinkWaitMs * 1000};
    ::setsockopt(nl.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    alignas(nlmsghdr) char buf[8192];
    ssize_t n;
    do {
        n = ::recv(nl.fd, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    // Walked by copies rather than the NLMSG_* pointer macros: no cast to a stricter alignment.
    const auto len = static_cast<std::size_t>(n);
    for (std::size_t off = 0; off + sizeof(nlmsghdr) <= len;) {
        nlmsghdr h;
        std::memcpy(&h, buf + off, sizeof h);
        if (h.nlmsg_len < sizeof h || h.nlmsg_len > len - off) break;
        if (h.nlmsg_type == NLMSG_ERROR || h.nlmsg_type == NLMSG_DONE) return std::nullopt;
        if (h.nlmsg_type == SOCK_DIAG_BY_FAMILY && h.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            inet_diag_msg d;
            std::memcpy(&d, buf + off + NLMSG_HDRLEN, sizeof d);
            if (d.id.idiag_sport == msg.req.id.idiag_sport && d.id.idiag_dport == msg.req.id.idiag_dport)
                return static_cast<uid_t>(d.idiag_uid);
        }
        off += NLMSG_ALIGN(h.nlmsg_len);
    }
    return std::nullopt;
}

bool equalAsciiFold(std::string_view a, std::string_view b) { return toLowerAscii(a) == toLowerAscii(b); }

}  // namespace

std::string procNetAddress(const sockaddr_storage& a) {
    char buf[64];
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        // The kernel prints the address word as it lies in memory, the port in host order.
        std::snprintf(buf, sizeof buf, "%08X:%04X", static_cast<unsigned>(v4.sin_addr.s_addr), ntohs(v4.sin_port));
        return buf;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    uint32_t w[4];
    std::memcpy(w, &v6.sin6_addr, 16);
    std::snprintf(buf, sizeof buf, "%08X%08X%08X%08X:%04X", w[0], w[1], w[2], w[3], ntohs(v6.sin6_port));
    return buf;
}

std::optional<uid_t> procNetTcpOwner(std::string_view table, std::string_view local, std::string_view remote) {
    for (const auto& line : splitLines(table)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        std::vector<std::string_view> f;
        for (auto part : split(line, ' ')) {
            if (!part.empty()) f.push_back(part);
        }
        if (f.size() < 8 || !equalAsciiFold(f[1], local) || !equalAsciiFold(f[2], remote)) continue;
        uid_t uid = 0;
        if (f[7].empty()) continue;
        bool ok = true;
        for (char c : f[7]) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            uid = uid * 10 + static_cast<uid_t>(c - '0');
        }
        if (ok) return uid;
    }
    return std::nullopt;
}

std::optional<uid_t> tcpPeerOwner(int fd, PeerLookup how) {
    sockaddr_storage self{}, peer{};
    socklen_t len = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) return std::nullopt;
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return std::nullopt;
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return std::nullopt;
    // The socket we look for is the peer's: its own address is our peer, its peer is us.
    if (how.netlink) {
        if (auto uid = netlinkOwner(peer, self)) return uid;
    }
    if (how.procFiles) {
        std::string local = procNetAddress(peer), remote = procNetAddress(self);
        if (auto uid = procNetTcpOwner(readFileText(peer.ss_family == AF_INET ? kProcTcp : kProcTcp6).value_or(""),
                                       local, remote))
            return uid;
    }
    return std::nullopt;
}

bool peerIsOwnUser(int fd, PeerLookup how) {
    auto uid = tcpPeerOwner(fd, how);
    return uid && *uid == ::geteuid();
}

}  // namespace vd::app
