#include <gtest/gtest.h>

#include <array>

#include "i18n.h"
#include "local_nets.h"

using namespace vd::app;
using vd::discovery::LocalNet;

namespace {

LocalNet net(std::string iface, std::string ip, bool priv) { return LocalNet{iface, ip, 24, "", priv}; }

}  // namespace

TEST(NetInfo, OrderAndLabels) {
    vd::i18n::Set("en");
    auto got = lanAddressesOf({
        net("docker0", "172.17.0.1", true),
        net("enp3s0", "10.0.0.5", true),
        net("eth9", "203.0.113.7", false),
        net("wlp2s0", "192.168.0.10", true),
        net("virbr0", "192.168.122.1", true),
        net("tailscale0", "100.64.0.3", true),
    });
    // By the rules of the priority table wlp2s0 and virbr0 get -1, enp3s0 gets 0, docker0 and
    // tailscale0 get 5. Equal numbers keep their input order, and eth9 is dropped because it is
    // not private.
    std::vector<LanAddress> want = {
        {"192.168.0.10", "Wireless network (Wi-Fi)", false},
        {"192.168.122.1", "virbr0", false},
        {"10.0.0.5", "Network", false},
        {"172.17.0.1", "docker0", true},
        {"100.64.0.3", "tailscale0", true},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(lanAddressesOf({net("eth0", "203.0.113.7", false)}).empty());
    vd::i18n::Set("ko");
}

TEST(NetInfo, PriorityTable) {
    struct Case {
        LocalNet n;
        int want;
    };
    // The numbers add up: 10 for a non-private address, 5 for a virtual interface, minus 1 for
    // 192.168. So utun3 has 10 + 5 - 1 = 14.
    const std::array cases = {
        Case{net("eth0", "10.1.1.1", true), 0},       Case{net("eth0", "192.168.1.2", true), -1},
        Case{net("veth1", "10.1.1.1", true), 5},      Case{net("veth1", "192.168.1.2", true), 4},
        Case{net("eth0", "8.8.4.4", false), 10},      Case{net("tun0", "8.8.4.4", false), 15},
        Case{net("utun3", "192.168.9.9", false), 14},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(netPriority(n), want) << n.interface << " " << n.ip;
}

TEST(NetInfo, VirtualAndLabel) {
    vd::i18n::Set("en");
    struct Case {
        std::string_view name;
        bool virt;
        std::string_view label;
    };
    // The label does not follow from the virtual flag: VMnet8 gets the general text while docker0
    // keeps its own name, and virbr0 keeps its name without counting as virtual.
    constexpr std::array cases = {
        Case{"wlan0", false, "Wireless network (Wi-Fi)"},
        Case{"Wi-Fi", false, "Wireless network (Wi-Fi)"},
        Case{"무선 연결", false, "Wireless network (Wi-Fi)"},
        Case{"br-lan bridge", true, "Virtual network"},
        Case{"vEthernet (WSL)", true, "Virtual network"},
        Case{"VMnet8", true, "Virtual network"},
        Case{"eth0", false, "Network"},
        Case{"enp0s31f6", false, "Network"},
        Case{"Ethernet 2", false, "Network"},
        Case{"docker0", true, "docker0"},
        Case{"tap0", true, "tap0"},
        Case{"ZeroTier One", true, "ZeroTier One"},
        Case{"virbr0", false, "virbr0"},
        Case{"lo", false, "lo"},
    };
    for (const auto& [name, virt, label] : cases) {
        EXPECT_EQ(isVirtualIface(name), virt) << name;
        EXPECT_EQ(interfaceLabel(name), label) << name;
    }
    vd::i18n::Set("ko");
}
