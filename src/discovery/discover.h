#pragma once
// The discovery run (discover.cpp): its settings from the caller's options, the probers it
// starts, and the run itself over a chosen set of probers (Discover in discovery.h uses the
// real ones).

#include <functional>
#include <vector>

#include "discovery.h"
#include "netinfo.h"
#include "probe_run.h"

namespace vd::discovery {

// The run's settings from the caller's options.
struct RunSettings {
    Clock::duration timeout;
    int beaconPort;
    std::vector<int> ports{};  // filtered: 1..65535, no repeats, order kept
};
RunSettings runSettings(const Options& opts);

// The five probers and the network reader a run uses; an empty function is not started.
struct Probers {
    std::function<void(const ProbeRun&, int port)> beacon;
    std::function<void(const ProbeRun&)> mdns;
    std::function<void(const ProbeRun&)> wsd;
    std::function<void(const ProbeRun&, const std::vector<int>& ports)> scan;
    std::function<void(const ProbeRun&)> ssdp;
    std::function<std::vector<IfaceNet>()> nets;
};
Probers defaultProbers();
std::vector<Device> discoverWith(const ContextPtr& ctx, const Options& opts, const Probers& probers);

}  // namespace vd::discovery
