// The network computers list: the shared discovery result as the computers screen wants
// it, and the warm-up run shortly after start so that the first screen finds it ready.

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "discovery_cache.h"
#include "remote.h"
#include "server.h"

namespace vd::app {

using nlohmann::json;

namespace {

constexpr std::string_view kPeerKind = "vandrel";
constexpr std::string_view kComputerKind = "computer";

}  // namespace

std::vector<discovery::Device> filterNetworkDevices(const std::vector<discovery::Device>& found) {
    std::vector<discovery::Device> out;
    for (const auto& d : found) {
        if (d.self) continue;
        std::vector<std::string> kinds;
        bool peer = false;
        for (const auto& k : d.kinds) {
            if (k == kPeerKind) {
                peer = true;
            } else {
                kinds.push_back(k);
            }
        }
        if (peer && std::find(kinds.begin(), kinds.end(), kComputerKind) == kinds.end())
            kinds.emplace_back(kComputerKind);
        if (kinds.empty()) continue;
        discovery::Device copy = d;
        copy.kinds = std::move(kinds);
        out.push_back(std::move(copy));
    }
    return out;
}

void apiNetworkDevices(Server&, DiscoveryCache& cache, const LanSources& lan, const Request& r, Response& w) {
    // Only the exact value "1" forces a run ("true" and "01" do not).
    bool force = r.query("refresh") == "1";
    auto snap = cache.get(force);
    json devices = json::array();
    for (const auto& d : filterNetworkDevices(snap.devices)) {
        devices.push_back({{"ip", d.ip},
                           {"hostname", d.hostname},
                           {"name", d.name},
                           {"model", d.model},
                           {"kinds", d.kinds},
                           {"os", d.os}});
    }
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(snap.at.time_since_epoch()).count();
    writeJSON(w, json{{"devices", std::move(devices)}, {"scannedAt", secs}, {"addresses", lanAddressesJSON(lan)}});
}

void startWarmUpDiscovery(Server& s, DiscoveryCache& cache, std::chrono::milliseconds delay) {
    // The server and the cache live until the process ends, so the thread may hold them by
    // reference.
    std::thread([&s, &cache, delay] {
        if (!s.quit()->sleepFor(delay)) return;  // ending before the warm-up: nothing to warm
        cache.get(true);
    }).detach();
}

}  // namespace vd::app
