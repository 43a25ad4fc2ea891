// UDP sockets of a run and the reader loop.

#include "mcast.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace vd::discovery {

namespace {

constexpr std::size_t kReadBuffer = 65536;
constexpr int kMaxReadErrors = 64;

sockaddr_in sockAddr(IPv4 ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
}

}  // namespace

void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Socket openUDP(IPv4 addr, std::uint16_t port, bool broadcast) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Socket();
    Socket s(fd);
    if (broadcast) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    }
    sockaddr_in a = sockAddr(addr, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Socket();
    return s;
}

bool sendTo(int fd, IPv4 ip, std::uint16_t port, ByteView data) {
    sockaddr_in a = sockAddr(ip, port);
    return sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a) >= 0;
}

std::vector<McastSock> openMcastSocks(const std::vector<IfaceNet>& nets, int ttl) {
    std::vector<McastSock> out;
    std::set<std::string> used;
    for (const auto& n : nets) {
        if (!n.iface.has(Iface::Multicast) || n.iface.has(Iface::PointToPoint)) continue;
        if (used.count(n.net.ip)) continue;
        Socket s = openUDP(n.ip, 0);
        if (!s.valid()) continue;
        used.insert(n.net.ip);
        // Failures of these options are ignored: the socket may still reach the group.
        ip_mreqn mreq{};
        mreq.imr_address.s_addr = htonl(n.ip);
        mreq.imr_ifindex = n.iface.index;
        setsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof mreq);
        unsigned char t = static_cast<unsigned char>(ttl < 0 ? 0 : ttl > 255 ? 255 : ttl);
        setsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof t);
        unsigned char loop = 1;
        setsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        out.push_back(McastSock{n, std::move(s)});
    }
    return out;
}

void closeSocks(std::vector<McastSock>& socks) {
    for (auto& s : socks) s.sock.close();
}

bool sourceOnLink(IPv4 src, int ifindex, const std::vector<IfaceNet>& nets) {
    if ((src >> 24) == 127) return true;  // loopback: this computer itself
    for (const auto& n : nets) {
        // The system drops a LAN packet that claims one of this computer's addresses.
        if (n.ip == src) return true;
        if ((ifindex == 0 || n.iface.index == ifindex) && (src & n.mask) == n.network) return true;
    }
    return false;
}

void readLoop(const Context& ctx, const std::function<ReadResult()>& readOne, const std::vector<IfaceNet>& nets,
              const PacketHandler& handler) {
    int errors = 0;
    while (!ctx.done()) {
        ReadResult r = readOne();
        if (r.kind == ReadResult::Packet) {
            if (!r.fromIPv4 || r.data.empty()) continue;  // other senders, or nothing read
            if (!sourceOnLink(r.src, r.ifindex, nets)) continue;
            safeCall([&] { handler(ByteView(r.data), r.src); });
            continue;
        }
        if (r.kind == ReadResult::Ended || ctx.done()) return;
        if (++errors > kMaxReadErrors) return;
    }
}

void readPackets(const Context& ctx, int fd, const std::vector<IfaceNet>& nets, const PacketHandler& handler) {
    Bytes buf(kReadBuffer);
    // The arriving interface comes with each datagram; without it every local network counts.
    int on = 1;
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    auto readOne = [&]() -> ReadResult {
        ReadResult r;
        pollfd p[2] = {{fd, POLLIN, 0}, {ctx.fd(), POLLIN, 0}};
        int n = poll(p, 2, ctx.pollTimeout());
        if (n < 0) {
            if (errno == EINTR) return ReadResult{ReadResult::Packet, {}, false, 0};  // nothing read; try again
            r.kind = ReadResult::Error;
            return r;
        }
        if (n == 0 || (p[1].revents & POLLIN)) return r;  // the deadline passed or the run ended
        if (p[0].revents & POLLNVAL) return r;            // the socket was closed
        sockaddr_storage from{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(in6_pktinfo))];
        iovec iov{buf.data(), buf.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t got = recvmsg(fd, &msg, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return ReadResult{ReadResult::Packet, {}, false, 0};
            if (errno == EBADF || errno == ENOTSOCK) return r;
            r.kind = ReadResult::Error;
            return r;
        }
        r.kind = ReadResult::Packet;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo pi{};
                std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
                r.ifindex = pi.ipi_ifindex;
            }
        }
        if (from.ss_family == AF_INET) {
            auto* in = reinterpret_cast<const sockaddr_in*>(&from);
            r.fromIPv4 = true;
            r.src = ntohl(in->sin_addr.s_addr);
        } else if (from.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
            if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
                const std::uint8_t* b = in6->sin6_addr.s6_addr;
                r.fromIPv4 = true;
                r.src = (IPv4(b[12]) << 24) | (IPv4(b[13]) << 16) | (IPv4(b[14]) << 8) | IPv4(b[15]);
            }
        }
        // Every datagram handed on is a fresh copy of exactly its own length.
        r.data.assign(buf.begin(), buf.begin() + got);
        return r;
    };
    readLoop(ctx, readOne, nets, handler);
}

}  // namespace vd::discovery
