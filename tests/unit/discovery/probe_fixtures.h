#pragma once
// Small builders shared by the prober tests: local networks, byte views and a link's clock.

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "mcast.h"
#include "mcast_client.h"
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
    n.net = LocalNet{ifname, ip, prefix, ipv4Text(n.ip | ~n.mask), isPrivateOrShared4(n.ip)};
    return n;
}

inline ByteView bytes(std::string_view s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

inline IPv4 ip4(std::string_view s) { return *parseIPv4(s); }

// The clock half of a prober's link: the test moves t, a sleep jumps to its end (at most the
// deadline), the run has ended at the deadline, fetch tasks run at once.
template <typename Link>
struct FakeClockLink : Link {
    Clock::time_point t{};
    Clock::time_point deadline = t + std::chrono::seconds(4);
    Clock::time_point now() override { return t; }
    bool ended() override { return t >= deadline; }
    bool sleepUntil(Clock::time_point until) override {
        t = std::min(until, deadline);
        return until < deadline;
    }
    void spawn(std::function<void()> task) override { task(); }
    void waitFetches() override {}
};

}  // namespace vd::discovery::testing
