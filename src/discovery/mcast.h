#pragma once
// UDP sockets of a discovery run and the reader loop every prober uses.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "context.h"
#include "netinfo.h"

namespace vd::discovery {

using ByteView = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

// Owns one socket descriptor; closed on destruction.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Socket& operator=(Socket&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void close();

private:
    int fd_ = -1;
};

// An IPv4 UDP socket bound to addr:port (0 = any address / ephemeral port), close-on-exec;
// broadcast allows sending to broadcast addresses. Invalid on failure.
Socket openUDP(IPv4 addr = 0, std::uint16_t port = 0, bool broadcast = false);
// Sends one datagram; false on error (callers ignore it).
bool sendTo(int fd, IPv4 ip, std::uint16_t port, ByteView data);

struct McastSock {
    IfaceNet net;
    Socket sock;
};

// One socket per multicast-capable, non point-to-point local address, bound to it on an
// ephemeral port, with the outgoing interface, the TTL and loopback set. No group is joined.
std::vector<McastSock> openMcastSocks(const std::vector<IfaceNet>& nets, int ttl);
void closeSocks(std::vector<McastSock>& socks);

using PacketHandler = std::function<void(ByteView data, IPv4 src)>;

// One read: bytes and the sender, or an error. kind tells the loop what the error means.
struct ReadResult {
    enum Kind { Packet, Ended, Error } kind = Ended;
    Bytes data;
    bool fromIPv4 = false;
    IPv4 src = 0;
    int ifindex = 0;  // the interface it came in on; 0 when the system did not say
};

// Whether a datagram from src that came in on interface ifindex (0: unknown) may be read:
// from a local network of that interface, or from this computer itself (loopback or one of
// its own addresses, which arrive on the loopback interface). Anything else was forged or
// routed from afar, and nothing it says is read.
bool sourceOnLink(IPv4 src, int ifindex, const std::vector<IfaceNet>& nets);

// Reads datagrams until ctx ends (its fd is polled with the socket) or the socket fails;
// each datagram whose sender passes sourceOnLink against nets goes to handler through
// safeCall. More than 64 other errors end the loop.
void readPackets(const Context& ctx, int fd, const std::vector<IfaceNet>& nets, const PacketHandler& handler);
// The loop itself over a read function, for tests.
void readLoop(const Context& ctx, const std::function<ReadResult()>& readOne, const std::vector<IfaceNet>& nets,
              const PacketHandler& handler);

// Runs f; an exception thrown inside it is swallowed (one bad packet costs only itself).
template <typename F>
void safeCall(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace vd::discovery
