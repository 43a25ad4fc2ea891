/*
 * Drives the multicast receive path at three levels: readLoop with scripted results, readPackets
 * on a real socket pair, and openMcastSocks on loopback entries. In the first tests a lambda
 * stands for the socket, so errors, senders and the end of input come in an exact order. The run's
 * Context is what stops both kinds of reading.
 */
#include "mcast.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace vd::discovery {
namespace {

ReadResult packet(std::uint8_t b, bool v4 = true) { return ReadResult{ReadResult::Packet, Bytes{b}, v4, 0x0A000001}; }
ReadResult error() { return ReadResult{ReadResult::Error, {}, false, 0}; }
// A default-constructed result is the one that ends the loop.
ReadResult ended() { return ReadResult{}; }

TEST(ReadLoop, HandlerFailureCostsOnePacket) {
    auto ctx = Context::background();
    std::vector<ReadResult> script{packet(1), packet(2, false), packet(3), ended()};
    std::size_t i = 0;
    std::vector<int> seen;
    // at() throws if the loop reads on after the ended() entry.
    readLoop(
        *ctx, [&] { return script.at(i++); },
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
            // The packet at read 30 does not reset the error count: 29 errors before it and 36
            // after make 65, at read 66. A reset would allow 95 reads.
            return reads == 30 ? packet(9) : error();
        },
        [](ByteView, IPv4) {});
    EXPECT_EQ(reads, 66);  // 64 errors pass, the 65th ends the loop (plus one packet between)
    reads = 0;
    ctx->cancel();
    readLoop(
        *ctx, [&] { return ++reads, error(); }, [](ByteView, IPv4) {});
    EXPECT_EQ(reads, 0);  // an ended run reads nothing
}

TEST(ReadPackets, EndsWithTheRunAndDropsNonIPv4Senders) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    Socket a(sv[0]), b(sv[1]);
    // If the write below fails, the test returns early and the jthread's destructor waits for the
    // reader; the timeout bounds that wait.
    auto ctx = Context::withTimeout(std::chrono::seconds(30));
    int calls = 0;
    std::jthread reader([&] { readPackets(*ctx, a.fd(), [&](ByteView, IPv4) { ++calls; }); });
    // A Unix socket's sender has no IPv4 address, so the handler stays uncalled whether or not the
    // reader gets this datagram before the cancel.
    ASSERT_EQ(write(b.fd(), "x", 1), 1);
    ctx->cancel();  // the reader polls the run's fd and stops at once
    // calls is a plain int, so it may be read only after the join.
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
