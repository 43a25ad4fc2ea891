#include "socket_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace {

using vd::app::PeerLookup;
using vd::app::procNetTcpOwner;

TEST(ProcNetTcp, OwnerOfTheRowWithBothAddresses) {
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:204E 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1 0\n"
        "   1: 0100007F:D431 0100007F:204E 01 00000000:00000000 00:00000000 00000000 65534        0 12 1 0\n"
        "   2: 0100007F:204E 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 13 1 0\n"
        "   3: 0100007F:D432 0100007F:204E 01 00000000:00000000 00:00000000 00000000    x        0 14 1 0\n";
    struct Case {
        std::string_view local, remote;
        std::optional<uid_t> want;
    };
    const std::array cases = {
        Case{"0100007F:D431", "0100007F:204E", 65534u},  // the client's socket, not the server's side
        Case{"0100007f:204e", "0100007f:d431", 1000u},   // any case
        Case{"0100007F:204E", "00000000:0000", 1000u},   // a listener
        Case{"0100007F:D432", "0100007F:204E", std::nullopt}, Case{"0100007F:D439", "0100007F:204E", std::nullopt},
    };
    for (const auto& [local, remote, want] : cases) EXPECT_EQ(procNetTcpOwner(table, local, remote), want) << local;
    EXPECT_EQ(procNetTcpOwner("", "0100007F:D431", "0100007F:204E"), std::nullopt);
}

TEST(ProcNetTcp, AddressText) {
    sockaddr_storage ss{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(ss);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(8270);
    inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr);
    EXPECT_EQ(vd::app::procNetAddress(ss), "0100007F:204E");
    sockaddr_storage s6{};
    auto& v6 = reinterpret_cast<sockaddr_in6&>(s6);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(1);
    inet_pton(AF_INET6, "::1", &v6.sin6_addr);
    EXPECT_EQ(vd::app::procNetAddress(s6), "00000000000000000000000001000000:0001");
}

// Both ways of asking the kernel find this process's own socket at the other end of a
// loopback connection (loopback only: nothing leaves the machine).
TEST(TcpPeerOwner, OwnConnectionBothWays) {
    int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(l, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(l, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int s = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(s, 0);
    for (auto [netlink, proc] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        const PeerLookup how{netlink, proc};
        EXPECT_EQ(vd::app::tcpPeerOwner(s, how), ::geteuid()) << netlink << proc;  // the client, seen by the server
        EXPECT_EQ(vd::app::tcpPeerOwner(c, how), ::geteuid()) << netlink << proc;  // the server, seen by the client
        EXPECT_TRUE(vd::app::peerIsOwnUser(s, how));
    }
    const PeerLookup none{false, false};
    EXPECT_EQ(vd::app::tcpPeerOwner(s, none), std::nullopt);
    EXPECT_FALSE(vd::app::peerIsOwnUser(s, none));  // unknown counts as a stranger
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(vd::app::tcpPeerOwner(pair[0]), std::nullopt);
    for (int fd : {l, c, s, pair[0], pair[1]}) ::close(fd);
}

}  // namespace
