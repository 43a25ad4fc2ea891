#pragma once
// One inventory scan: the shared discovery result, the neighbour and routing tables, a probe
// of every address for admin pages and file sharing, and classification (scan.cpp).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "discovery.h"
#include "discovery_cache.h"
#include "net_thing.h"
#include "vendor.h"

namespace vd::app {

inline constexpr int kProbeTasks = 32;
// Addresses one scan probes at most; the rest are listed with what discovery said of them.
inline constexpr std::size_t kMaxProbedPerScan = 256;
inline constexpr std::chrono::milliseconds kProbeConnectLimit{600};
inline constexpr std::chrono::milliseconds kReverseLookupLimit{1500};

// What one scan reads from the outside world; each member replaceable by tests (an empty
// function means the real source).
struct ScanSources {
    std::function<std::vector<discovery::Device>(bool force)> discover;
    std::function<std::string()> gateway;
    std::function<std::map<std::string, std::string>()> neighbours;
    std::function<std::vector<discovery::LocalNet>()> localNets;
    std::function<bool(const std::string& ip, int port)> probe;
    std::function<std::pair<std::string, std::string>(const std::string& url)> web;  // title, server text
    std::function<std::string(const std::string& ip)> reverse;                       // first name, "" when none
    // The real one is a registry table of the scan's own, read at its first lookup.
    std::function<std::string(const std::string& mac)> vendor;
    // The user's names for devices, by key (empty: none).
    std::function<std::map<std::string, std::string>()> names;
};

struct ScanResult {
    std::vector<NetThing> devices;
    std::string gateway;
};

// What the scan will show, from the discovery heard so far alone (no probes): the devices
// that are not computers, classified by what discovery said, sorted as the final list.
ScanResult previewThings(const std::vector<discovery::Device>& devices, const ScanSources& src);

// One whole scan without any cache: the steps of the inventory.
ScanResult scanOnce(const ScanSources& src, bool force);
// The real sources: the discovery through the shared cache, the makers from the program's
// registry table.
ScanSources realSources(DiscoveryCache& cache, std::shared_ptr<VendorTable> vendors,
                        std::shared_ptr<const ConfigStore> config);

}  // namespace vd::app
