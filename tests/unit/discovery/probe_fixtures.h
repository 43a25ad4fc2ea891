#pragma once
// Small builders shared by the prober tests: local networks and byte views.

#include <string>
#include <string_view>

#include "mcast.h"
#include "netinfo.h"

namespace vd::discovery::testing {

// One local network as the probers see it, e.g. net("eth0", "192.168.1.20", 24).
inline IfaceNet net(const std::string& ifname, const std::string& ip, int prefix,
                    unsigned flags = Iface::Up | Iface::Running | Iface::Broadcast | Iface::Multicast) {
    IfaceNet n;
    n.iface.name = ifname;
    n.iface.flags = flags;
    n.ip = *parseIPv4(ip);
    n.mask = prefix == 0 ? 0 : ~IPv4(0) << (32 - prefix);
    n.network = n.ip & n.mask;
    n.net = LocalNet{ifname, ip, prefix, ipText(n.ip | ~n.mask), isPrivate4(n.ip)};
    return n;
}

inline ByteView bytes(std::string_view s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

inline IPv4 ip4(std::string_view s) { return *parseIPv4(s); }

}  // namespace vd::discovery::testing
