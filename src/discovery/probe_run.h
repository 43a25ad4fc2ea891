#pragma once
// One discovery run as every prober sees it, and the contract a prober keeps.
//
// A prober is one function that takes the ProbeRun (and its own settings), works until
// run.ctx ends (the run's deadline or the caller's cancel), closes what it opened, and adds
// its statements to run.col before it returns:
//
//     void probeBeacons(const ProbeRun& run, int port);                  // beacon.cpp
//     void discoverMDNS(const ProbeRun& run);                            // mdns.cpp
//     void discoverWSD(const ProbeRun& run);                             // wsd.cpp
//     void scanNetwork(const ProbeRun& run, const std::vector<int>& ports);  // portscan.cpp
//     void discoverSSDP(const ProbeRun& run);                            // ssdp.cpp
//
// Discover (discover.cpp) starts the five on their own threads through one wrapper that
// catches any exception, waits for all of them and merges run.col's findings (merge.h).
// Findings may be added at any time (the beacon adds them as replies arrive); order
// matters only for ties: among equal priorities the earlier-added finding wins.
//
// Priorities (higher wins, 0 = never taken):
//   beacon:     name 6, os 3, kinds vandrel+computer, service "vandrel"
//   mDNS:       hostname 2, name 5/4 (type) or 1 (host name), model 2, os "macos" 2
//   WSD:        name 3, model 1, wsdComputer, workgroup, services "wsd-*"
//   scan+NBT:   hostname 1, name 2, ports, netbios, workgroup
//   SSDP/UPnP:  name 1, model 1, services "upnp" (no kinds)

#include <memory>
#include <vector>

#include "collector.h"
#include "context.h"
#include "netinfo.h"

namespace vd::discovery {

// One per run, written before the probers start and only read afterwards.
struct ProbeRun {
    ContextPtr ctx;                // ends at the deadline or when the caller's context ends
    Clock::time_point deadline;    // absolute end of the run
    std::vector<IfaceNet> nets{};  // taken once at the start of the run
    std::shared_ptr<Collector> col = std::make_shared<Collector>();
};

}  // namespace vd::discovery
