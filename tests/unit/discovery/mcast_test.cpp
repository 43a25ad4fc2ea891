#include "mcast.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace vd::discovery {
namespace {

ReadResult packet(std::uint8_t b, bool v4 = true, IPv4 src = 0x0A000001, int ifindex = 2) {
    return ReadResult{ReadResult::Packet, Bytes{b}, v4, src, ifindex};
}
ReadResult error() { return ReadResult{ReadResult::Error, {}, false, 0}; }
ReadResult ended() { return ReadResult{}; }

IfaceNet onLink(IPv4 ip, int prefix, int ifindex) {
    IfaceNet n;
    n.ip = ip;
    n.mask = prefix == 0 ? 0 : ~IPv4(0) << (32 - prefix);
    n.network = ip & n.mask;
    n.iface.index = ifindex;
    return n;
}
// The LAN on interface 2 (10.0.0.10/24), a VPN-like second network on interface 3.
const std::vector<IfaceNet> kNets = {onLink(0x0A00000A, 24, 2), onLink(0xAC1E0001, 24, 3)};

TEST(SourceOnLink, OnlyTheArrivingInterfacesNetworksAndThisComputer) {
    struct Case {
        IPv4 src;
        int ifindex;
        bool ok;
    } cases[] = {
        {0x0A000017, 2, true},   // a LAN host on its own interface
        {0x0A000017, 3, false},  // the LAN's address arriving from the second network
        {0xAC1E0005, 3, true},   // the second network's host there
        {0xAC1E0005, 2, false},  // ... claimed from the LAN
        {0xC6336407, 2, false},  // 198.51.100.7: outside every local network
        {0xC6336407, 0, false},  // ... also when the interface is unknown
        {0xAC1E0005, 0, true},   // interface unknown: any local network
        {0x0A00000A, 1, true},   // this computer's own address, over loopback
        {0x7F000001, 1, true},   // loopback
        {0x0A000117, 2, false},  // the next /24
    };
    for (const auto& c : cases)
        EXPECT_EQ(sourceOnLink(c.src, c.ifindex, kNets), c.ok) << ipv4Text(c.src) << " if " << c.ifindex;
    EXPECT_FALSE(sourceOnLink(0x0A000017, 2, {}));  // no networks: only this computer
}

TEST(ReadLoop, ForgedSourcesAreNeverHandedOn) {
    auto ctx = Context::background();
    std::vector<ReadResult> script{packet(1, true, 0xC6336407), packet(2), packet(3, true, 0xAC1E0005, 2), ended()};
    std::size_t i = 0;
    std::vector<int> seen;
    readLoop(
        *ctx, [&] { return script.at(i++); }, kNets, [&](ByteView d, IPv4) { seen.push_back(d[0]); });
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST(ReadLoop, HandlerFailureCostsOnePacket) {
    auto ctx = Context::background();
    std::vector<ReadResult> script{packet(1), packet(2, false), packet(3), ended()};
    std::size_t i = 0;
    std::vector<int> seen;
    readLoop(
        *ctx, [&] { return script.at(i++); }, kNets,
        [&](ByteView d, IPv4 src) {
            EXPECT_EQ(src, 0x0A000001u);
            seen.push_back(d[0]);
            if (d[0] == 1) throw std::runtime_error("bad packet");
        });
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));  // the IPv6 sender's datagram is dropped
}

TEST(ReadLoop, SixtyFourErrorsTolerated) {
    auto ctx = Context::background();
    int reads = 0;
    readLoop(
        *ctx,
        [&] {
            ++reads;
            return reads == 30 ? packet(9) : error();
        },
        kNets, [](ByteView, IPv4) {});
    EXPECT_EQ(reads, 66);  // 64 errors pass, the 65th ends the loop (plus one packet between)
    reads = 0;
    ctx->cancel();
    readLoop(
        *ctx, [&] { return ++reads, error(); }, kNets, [](ByteView, IPv4) {});
    EXPECT_EQ(reads, 0);  // an ended run reads nothing
}

TEST(ReadPackets, EndsWithTheRunAndDropsNonIPv4Senders) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    Socket a(sv[0]), b(sv[1]);
    auto ctx = Context::withTimeout(std::chrono::seconds(30));
    int calls = 0;
    std::jthread reader([&] { readPackets(*ctx, a.fd(), kNets, [&](ByteView, IPv4) { ++calls; }); });
    ASSERT_EQ(write(b.fd(), "x", 1), 1);
    ctx->cancel();  // the reader polls the run's fd and stops at once
    reader.join();
    EXPECT_EQ(calls, 0);
}

TEST(McastSocks, OnePerAddressOnlyMulticastNotPointToPoint) {
    auto net = [](const char* name, unsigned flags) {
        IfaceNet n;
        n.ip = 0x7F000001;  // loopback: binding needs no network and sends nothing
        n.net.ip = "127.0.0.1";
        n.iface.name = name;
        n.iface.flags = flags;
        return n;
    };
    unsigned mc = Iface::Up | Iface::Running | Iface::Multicast;
    auto socks = openMcastSocks(
        {net("a", mc), net("b", mc), net("c", Iface::Up | Iface::Running), net("d", mc | Iface::PointToPoint)}, 255);
    ASSERT_EQ(socks.size(), 1u);
    EXPECT_EQ(socks[0].net.iface.name, "a");
    EXPECT_TRUE(socks[0].sock.valid());
    // The entries stay in the vector and only their sockets become invalid, so socks[0] can still
    // be read.
    closeSocks(socks);
    EXPECT_FALSE(socks[0].sock.valid());
}

}  // namespace
}  // namespace vd::discovery
