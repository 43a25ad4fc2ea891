#pragma once
// This computer's IPv4 networks and the address tests the probers and the merge share.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery.h"
#include "ip_address.h"

namespace vd::discovery {

// The platform's interface record.
struct Iface {
    static constexpr unsigned Up = 1;
    static constexpr unsigned Broadcast = 2;
    static constexpr unsigned Loopback = 4;
    static constexpr unsigned PointToPoint = 8;
    static constexpr unsigned Multicast = 16;
    static constexpr unsigned Running = 32;
    int index = 0;
    std::string name;
    std::string hwAddr;  // "aa:bb:cc:dd:ee:ff", empty when none
    unsigned flags = 0;
    bool has(unsigned f) const { return (flags & f) != 0; }
};

// One usable IPv4 address of this computer.
struct IfaceNet {
    LocalNet net;
    Iface iface;
    IPv4 ip = 0;
    IPv4 network = 0;  // ip with the host bits cleared
    IPv4 mask = 0;
};

// What the system reports about one interface: its record and its addresses (4- or
// 16-byte address and mask); addrs is empty-optional when they could not be listed.
struct SysAddr {
    std::vector<std::uint8_t> ip;
    std::vector<std::uint8_t> mask;
};
struct SysIface {
    Iface iface;
    std::optional<std::vector<SysAddr>> addrs;
};

// Seam over the system: the interface list (nullopt when unreadable) and the default-route address.
struct NetSource {
    std::function<std::optional<std::vector<SysIface>>()> interfaces;
    std::function<std::optional<IPv4>()> defaultRoute;
};
NetSource systemNetSource();

std::vector<IfaceNet> localIfaceNets();
std::vector<IfaceNet> localIfaceNets(const NetSource& src);
std::vector<LocalNet> localNetsOf(const std::vector<IfaceNet>& nets);

// Source address the routing table picks for 8.8.8.8 (no packet is sent).
std::optional<IPv4> defaultRouteIP();

// The private ranges (10/8, 172.16/12, 192.168/16) and the providers' shared range (100.64/10):
// the networks a home or office LAN uses.
bool isPrivateOrShared4(IPv4 ip);
// IPv4 and none of: unspecified, loopback, multicast, limited broadcast.
bool usableIP(IPv4 ip);
bool usableIP(std::string_view text);
bool inNets(IPv4 ip, const std::vector<IfaceNet>& nets);
bool inNets(std::string_view text, const std::vector<IfaceNet>& nets);

}  // namespace vd::discovery
