/*
 * Checks how raw interface data becomes the ordered list of local IPv4 networks, and how single
 * addresses are classified. The helpers build fake interfaces and hand them to localIfaceNets
 * through a NetSource, whose two callbacks stand in for the system's interface listing and default
 * route. That makes the results independent of the machine running the tests. The resulting list
 * is then used again to test whether an address lies inside one of the networks.
 */
#include "netinfo.h"

#include <gtest/gtest.h>

#include <array>

namespace vd::discovery {
namespace {

constexpr unsigned kActive = Iface::Up | Iface::Running | Iface::Broadcast | Iface::Multicast;

// Produces address and mask as four bytes each, highest byte first. A prefix of 10 gives
// 0xFFC00000 and so the bytes 255, 192, 0, 0.
SysAddr v4(std::array<std::uint8_t, 4> ip, int prefix) {
    SysAddr a;
    a.ip.assign(ip.begin(), ip.end());
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    std::uint32_t m = prefix == 0 ? 0 : ~0u << (32 - prefix);
    a.mask = {std::uint8_t(m >> 24), std::uint8_t(m >> 16), std::uint8_t(m >> 8), std::uint8_t(m)};
    return a;
}

SysIface iface(const char* name, unsigned flags, std::vector<SysAddr> addrs) {
    SysIface s;
    s.iface.name = name;
    s.iface.flags = flags;
    s.addrs = std::move(addrs);
    return s;
}

// Runs localIfaceNets on a fixed list. Leaving out def means that no default route is known.
std::vector<IfaceNet> read(std::vector<SysIface> list, std::optional<IPv4> def = std::nullopt) {
    // The callbacks hold their own copies and return a fresh one on each call, so the source gives
    // the same answer however often it is asked.
    NetSource src{[list] { return std::optional(list); }, [def] { return def; }};
    return localIfaceNets(src);
}

TEST(LocalNets, EntriesAndFilters) {
    SysAddr mapped;
    // An IPv4 address in its IPv6-mapped form, expected back as plain 10.1.2.3.
    mapped.ip = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 1, 2, 3};
    mapped.mask.assign(16, 0xFF);
    // The first 96 of the 120 ones cover the mapping prefix, which leaves 24 for the IPv4 part.
    mapped.mask[15] = 0;  // a 16-byte mask of 120 ones: prefix 24
    SysAddr holey = v4({10, 9, 9, 9}, 24);
    // The ones are not contiguous, so no prefix length can describe this mask.
    holey.mask = {255, 0, 255, 0};
    auto nets = read({
        iface("eth0", kActive, {v4({192, 168, 1, 20}, 24), v4({192, 168, 1, 20}, 24), v4({169, 254, 3, 4}, 16)}),
        iface("lo", Iface::Up | Iface::Running | Iface::Loopback, {v4({127, 0, 0, 1}, 8)}),
        iface("eth1", Iface::Up | Iface::Broadcast, {v4({10, 0, 0, 9}, 24)}),  // up, not running
        iface("tun0", Iface::Up | Iface::Running | Iface::PointToPoint, {v4({100, 100, 1, 1}, 10)}),
        iface("eth2", kActive, {v4({100, 128, 0, 1}, 16), v4({172, 32, 0, 1}, 16), mapped, holey}),
        iface("eth3", kActive, {v4({192, 168, 1, 20}, 24)}),  // same address, other interface
        iface("eth4", kActive, {v4({127, 0, 0, 2}, 8), v4({0, 0, 0, 0}, 0)}),
    });
    struct Want {
        const char* ifc;
        const char* ip;
        int mask;
        const char* bcast;
        bool priv;
    };
    const std::array want{
        Want{"eth0", "192.168.1.20", 24, "192.168.1.255", true},
        Want{"tun0", "100.100.1.1", 10, "100.127.255.255", true},
        Want{"eth2", "10.1.2.3", 24, "10.1.2.255", true},
        Want{"eth3", "192.168.1.20", 24, "192.168.1.255", true},
        Want{"eth2", "100.128.0.1", 16, "100.128.255.255", false},
        Want{"eth2", "172.32.0.1", 16, "172.32.255.255", false},
    };
    // Stops here on a mismatch, because the loop indexes nets by the length of want.
    ASSERT_EQ(nets.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& [ifc, ip, mask, bcast, priv] = want[i];
        // The parentheses around LocalNet are required: the macro would otherwise split its
        // arguments at the commas inside the braces.
        EXPECT_EQ(nets[i].net, (LocalNet{ifc, ip, mask, bcast, priv})) << i;
    }
    EXPECT_EQ(nets[0].network, 0xC0A80100u);
    EXPECT_EQ(nets[0].mask, 0xFFFFFF00u);
}

TEST(LocalNets, DefaultRouteFirstThenPrivate) {
    // The public address is first and the default route's address last, so input order alone can't
    // pass either check.
    std::vector<SysIface> list{iface("wan", kActive, {v4({8, 1, 1, 1}, 24)}),
                               iface("eth1", kActive, {v4({192, 168, 1, 5}, 24)}),
                               iface("eth0", kActive, {v4({10, 0, 0, 5}, 24)})};
    auto order = [](const std::vector<IfaceNet>& n) {
        std::vector<std::string> ips;
        for (const auto& x : n) ips.push_back(x.net.ip);
        return ips;
    };
    EXPECT_EQ(order(read(list, 0x0A000005)), (std::vector<std::string>{"10.0.0.5", "192.168.1.5", "8.1.1.1"}));
    // Without a default route the two private addresses keep their input order, and the public one
    // still goes last.
    EXPECT_EQ(order(read(list)), (std::vector<std::string>{"192.168.1.5", "10.0.0.5", "8.1.1.1"}));
    // An empty optional means the listing itself failed, which must give an empty result like
    // having no networks.
    NetSource broken{[] { return std::optional<std::vector<SysIface>>(); }, [] { return std::optional<IPv4>(); }};
    EXPECT_TRUE(localIfaceNets(broken).empty());
}

TEST(Addresses, PrivateUsableInNets) {
    const std::array<std::pair<const char*, bool>, 9> priv{{{"10.1.2.3", true},
                                                            {"172.16.0.1", true},
                                                            {"172.31.255.255", true},
                                                            {"172.32.0.1", false},
                                                            {"192.168.0.1", true},
                                                            {"100.100.1.1", true},
                                                            {"100.128.0.1", false},
                                                            {"100.63.0.1", false},
                                                            {"8.8.8.8", false}}};
    for (const auto& [ip, want] : priv) EXPECT_EQ(isPrivateOrShared4(parseIPv4(ip).value_or(0)), want) << ip;
    // A mapped IPv4 address counts as usable, while a real IPv6 address doesn't.
    const std::array<std::pair<const char*, bool>, 8> usable{{{"10.0.0.1", true},
                                                              {"::ffff:10.0.0.1", true},
                                                              {"0.0.0.0", false},
                                                              {"127.0.0.1", false},
                                                              {"224.0.0.251", false},
                                                              {"255.255.255.255", false},
                                                              {"fe80::1", false},
                                                              {"", false}}};
    for (const auto& [ip, want] : usable) EXPECT_EQ(usableIP(std::string_view(ip)), want) << ip;
    auto nets = read({iface("eth0", kActive, {v4({192, 168, 1, 20}, 24)})});
    EXPECT_TRUE(inNets(std::string_view("192.168.1.77"), nets));
    EXPECT_FALSE(inNets(std::string_view("192.168.2.1"), nets));
    EXPECT_FALSE(inNets(std::string_view("not an address"), nets));
}

}  // namespace
}  // namespace vd::discovery
