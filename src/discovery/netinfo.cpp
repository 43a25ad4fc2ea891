// Local networks from the system's interface list, and the address tests the probers share.

#include "netinfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <set>

#include "text.h"

namespace vd::discovery {

namespace {

constexpr IPv4 kLinkLocalNet = 0xA9FE0000;  // 169.254.0.0/16
constexpr const char* kRouteProbeHost = "8.8.8.8";
constexpr std::uint16_t kRouteProbePort = 53;

bool isLoopback(IPv4 ip) { return (ip >> 24) == 127; }
bool isLinkLocal(IPv4 ip) { return (ip & 0xFFFF0000) == kLinkLocalNet; }

// The number of leading one bits, or -1 when the mask is not one contiguous run.
int onesPrefix(const std::vector<std::uint8_t>& mask) {
    int ones = 0;
    bool zeroSeen = false;
    for (std::uint8_t b : mask) {
        for (int bit = 7; bit >= 0; --bit) {
            bool one = (b >> bit) & 1;
            if (one && zeroSeen) return -1;
            if (one)
                ++ones;
            else
                zeroSeen = true;
        }
    }
    return ones;
}

std::optional<IPv4> v4From(const std::vector<std::uint8_t>& a) {
    if (a.size() == 4) return (IPv4(a[0]) << 24) | (IPv4(a[1]) << 16) | (IPv4(a[2]) << 8) | IPv4(a[3]);
    if (a.size() == 16) {
        for (int i = 0; i < 10; ++i)
            if (a[i] != 0) return std::nullopt;
        if (a[10] != 0xFF || a[11] != 0xFF) return std::nullopt;
        return (IPv4(a[12]) << 24) | (IPv4(a[13]) << 16) | (IPv4(a[14]) << 8) | IPv4(a[15]);
    }
    return std::nullopt;
}

std::optional<std::vector<SysIface>> readSystemInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<SysIface> out;
    std::map<std::string, std::size_t> byName;
    auto entry = [&](const ifaddrs* a) -> SysIface& {
        auto it = byName.find(a->ifa_name);
        if (it != byName.end()) return out[it->second];
        SysIface s;
        s.iface.name = a->ifa_name;
        s.iface.index = static_cast<int>(if_nametoindex(a->ifa_name));
        s.addrs.emplace();
        byName[a->ifa_name] = out.size();
        out.push_back(std::move(s));
        return out.back();
    };
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        SysIface& s = entry(a);
        unsigned f = a->ifa_flags;
        s.iface.flags = ((f & IFF_UP) ? Iface::Up : 0) | ((f & IFF_BROADCAST) ? Iface::Broadcast : 0) |
                        ((f & IFF_LOOPBACK) ? Iface::Loopback : 0) | ((f & IFF_POINTOPOINT) ? Iface::PointToPoint : 0) |
                        ((f & IFF_MULTICAST) ? Iface::Multicast : 0) | ((f & IFF_RUNNING) ? Iface::Running : 0);
        if (!a->ifa_addr) continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            auto* ll = reinterpret_cast<const sockaddr_ll*>(static_cast<const void*>(a->ifa_addr));
            std::string hw;
            for (int i = 0; i < ll->sll_halen && i < 8; ++i) {
                char b[4];
                std::snprintf(b, sizeof b, i ? ":%02x" : "%02x", ll->sll_addr[i]);
                hw += b;
            }
            s.iface.hwAddr = hw;
        } else if (a->ifa_addr->sa_family == AF_INET && a->ifa_netmask) {
            auto* in = reinterpret_cast<const sockaddr_in*>(static_cast<const void*>(a->ifa_addr));
            auto* nm = reinterpret_cast<const sockaddr_in*>(static_cast<const void*>(a->ifa_netmask));
            auto bytes = [](in_addr x) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(&x.s_addr);
                return std::vector<std::uint8_t>(p, p + 4);
            };
            s.addrs->push_back(SysAddr{bytes(in->sin_addr), bytes(nm->sin_addr)});
        }
    }
    freeifaddrs(list);
    return out;
}

}  // namespace

NetSource systemNetSource() { return NetSource{readSystemInterfaces, defaultRouteIP}; }

std::vector<IfaceNet> localIfaceNets() { return localIfaceNets(systemNetSource()); }

std::vector<IfaceNet> localIfaceNets(const NetSource& src) {
    std::vector<IfaceNet> out;
    auto list = src.interfaces ? src.interfaces() : std::nullopt;
    if (!list) return out;
    std::set<std::string> taken;
    for (const SysIface& s : *list) {
        const Iface& ifc = s.iface;
        if (!ifc.has(Iface::Up) || ifc.has(Iface::Loopback) || !ifc.has(Iface::Running)) continue;
        if (!s.addrs) continue;
        for (const SysAddr& a : *s.addrs) {
            auto ip = v4From(a.ip);
            if (!ip || isLoopback(*ip) || *ip == 0 || isLinkLocal(*ip)) continue;
            if (a.mask.size() != 4 && a.mask.size() != 16) continue;
            int ones = onesPrefix(a.mask);
            if (ones < 0) continue;
            if (a.mask.size() == 16) {
                if (ones < 96) continue;
                ones -= 96;
            }
            if (ones > 32) continue;
            std::string text = ipv4Text(*ip);
            if (!taken.insert(ifc.name + "|" + text).second) continue;
            IPv4 mask = ones == 0 ? 0 : ~IPv4(0) << (32 - ones);
            IfaceNet n;
            n.net = LocalNet{ifc.name, text, ones, ipv4Text(*ip | ~mask), isPrivateOrShared4(*ip)};
            n.iface = ifc;
            n.ip = *ip;
            n.mask = mask;
            n.network = *ip & mask;
            out.push_back(std::move(n));
        }
    }
    auto def = src.defaultRoute ? src.defaultRoute() : std::nullopt;
    std::stable_sort(out.begin(), out.end(), [&](const IfaceNet& a, const IfaceNet& b) {
        bool da = def && a.ip == *def, db = def && b.ip == *def;
        if (da != db) return da;
        return a.net.isPrivate && !b.net.isPrivate;
    });
    return out;
}

std::vector<LocalNet> localNetsOf(const std::vector<IfaceNet>& nets) {
    std::vector<LocalNet> out;
    out.reserve(nets.size());
    for (const auto& n : nets) out.push_back(n.net);
    return out;
}

std::optional<IPv4> defaultRouteIP() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kRouteProbePort);
    inet_pton(AF_INET, kRouteProbeHost, &to.sin_addr);
    std::optional<IPv4> out;
    // connect on UDP only asks the routing table; nothing is sent.
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
            local.sin_addr.s_addr != 0)
            out = ntohl(local.sin_addr.s_addr);
    }
    ::close(fd);
    return out;
}

bool isPrivateOrShared4(IPv4 ip) {
    unsigned a = ip >> 24, b = (ip >> 16) & 0xFF;
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 100 && b >= 64 && b <= 127);
}

bool usableIP(IPv4 ip) { return ip != 0 && !isLoopback(ip) && (ip >> 28) != 0xE && ip != 0xFFFFFFFF; }

bool usableIP(std::string_view text) {
    auto ip = parseIPv4OrMapped(text);
    return ip && usableIP(*ip);
}

bool inNets(IPv4 ip, const std::vector<IfaceNet>& nets) {
    return std::any_of(nets.begin(), nets.end(), [ip](const IfaceNet& n) { return (ip & n.mask) == n.network; });
}

bool inNets(std::string_view text, const std::vector<IfaceNet>& nets) {
    auto ip = parseIPv4OrMapped(text);
    return ip && inNets(*ip, nets);
}

}  // namespace vd::discovery
