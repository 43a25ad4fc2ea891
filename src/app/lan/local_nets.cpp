#include "local_nets.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "i18n.h"
#include "text.h"

namespace vd::app {

using i18n::T;

namespace {

constexpr std::array<std::string_view, 15> kVirtualMarks = {
    "vmnet", "vbox",    "virtual",   "docker", "bridge",   "utun",      "tun",      "tap",
    "veth",  "hyper-v", "vethernet", "wsl",    "zerotier", "tailscale", "loopback",
};

bool containsAny(std::string_view s, std::initializer_list<std::string_view> marks) {
    return std::any_of(marks.begin(), marks.end(), [&](std::string_view m) { return s.find(m) != s.npos; });
}

}  // namespace

std::vector<discovery::LocalNet> localNets(const LanSources& src) {
    return src.localNets ? src.localNets() : discovery::LocalNets();
}

bool isVirtualIface(std::string_view name) {
    std::string lower = toLowerAscii(name);
    return std::any_of(kVirtualMarks.begin(), kVirtualMarks.end(),
                       [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

int netPriority(const discovery::LocalNet& n) {
    bool virt = isVirtualIface(n.interface);
    int p = n.isPrivate ? (virt ? 5 : 0) : (virt ? 15 : 10);
    if (n.ip.starts_with("192.168.")) --p;
    return p;
}

std::string interfaceLabel(std::string_view name) {
    std::string lower = toLowerAscii(name);
    if (containsAny(lower, {"wi-fi", "wifi", "wlan", "무선"}) || lower.starts_with("wl")) {
        return T("무선 네트워크(Wi-Fi)");
    }
    if (containsAny(lower, {"bridge", "vmnet", "vethernet", "virtual"})) return T("가상 네트워크");
    if (containsAny(lower, {"ethernet", "이더넷"}) || lower.starts_with("en") || lower.starts_with("eth")) {
        return T("네트워크");
    }
    return std::string(name);
}

std::vector<LanAddress> lanAddressesOf(std::vector<discovery::LocalNet> nets) {
    std::stable_sort(nets.begin(), nets.end(),
                     [](const auto& a, const auto& b) { return netPriority(a) < netPriority(b); });
    std::vector<LanAddress> out;
    for (const auto& n : nets) {
        if (!n.isPrivate) continue;
        out.push_back({n.ip, interfaceLabel(n.interface), isVirtualIface(n.interface)});
    }
    return out;
}

std::vector<LanAddress> lanAddresses(const LanSources& src) { return lanAddressesOf(localNets(src)); }

nlohmann::json lanAddressesJSON(const LanSources& src) {
    auto list = lanAddresses(src);
    if (list.empty()) return nullptr;
    nlohmann::json a = nlohmann::json::array();
    for (const auto& l : list) a.push_back({{"ip", l.ip}, {"interface", l.interface}, {"virtual", l.isVirtual}});
    return a;
}

}  // namespace vd::app
