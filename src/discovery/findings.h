#pragma once
// What every prober produces, and the run they plug into.
//
// A prober is one function that takes the run's Env (and its own settings), works until
// env.ctx ends (the run's deadline or the caller's cancel), closes what it opened, and adds
// its statements to env.col before it returns:
//
//     void probeBeacons(const Env& env, int port);                  // beacon.cpp
//     void discoverMDNS(const Env& env);                            // mdns.cpp
//     void discoverWSD(const Env& env);                             // wsd.cpp
//     void scanNetwork(const Env& env, const std::vector<int>& ports);  // portscan.cpp
//     void discoverSSDP(const Env& env);                            // ssdp.cpp
//
// Discover (discover.cpp) starts the five on their own threads through one wrapper that
// catches any exception, waits for all of them and merges env.col's findings (merge.h).
// Findings may be added at any time (the beacon adds them as replies arrive); order
// matters only for ties: among equal priorities the earlier-added finding wins.
//
// Priorities (higher wins, 0 = never taken):
//   beacon:     name 6, os 3, kinds vandrel+computer, service "vandrel"
//   mDNS:       hostname 2, name 5/4 (type) or 1 (host name), model 2, os "macos" 2
//   WSD:        name 3, model 1, wsdComputer, workgroup, services "wsd-*"
//   scan+NBT:   hostname 1, name 2, ports, netbios, workgroup
//   SSDP/UPnP:  name 1, model 1, services "upnp" (no kinds)

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context.h"
#include "discovery.h"
#include "netinfo.h"

namespace vd::discovery {

// One prober's statement about one address.
struct Finding {
    std::string ip{};                    // dotted IPv4 address the statement is about
    std::vector<std::string> aliases{};  // other addresses of the same device (mDNS only)
    bool fromReply = false;              // the device itself answered (mDNS, WSD, beacon)
    std::string hostname{};
    int hostPrio = 0;
    std::string name{};
    int namePrio = 0;
    std::string workgroup{};
    std::string model{};
    int modelPrio = 0;
    std::string os{};
    int osPrio = 0;
    std::vector<std::string> kinds{};  // "computer", "printer", "scanner", "vandrel"
    std::vector<Service> services{};   // URL may stay empty: the merge fills it
    std::vector<int> ports{};          // TCP ports that accepted a connection
    bool netbios = false;              // answered a NetBIOS node-status query
    bool mdnsSMB = false;              // announced an SMB service over mDNS
    bool wsdComputer = false;          // answered WS-Discovery as a computer
};

// The run's findings; shared by every prober task.
//
// Probers that add their findings only at their end may also offer a peek at what they
// have so far; sofar() shows those while the run goes on. The result of the run is made
// from list() alone, so a peek never changes it.
class Collector {
public:
    using Peek = std::function<std::vector<Finding>()>;

    // Keeps a copy; a finding without an address is dropped.
    void add(const Finding& f) {
        if (f.ip.empty()) return;
        std::lock_guard lock(mu_);
        list_.push_back(f);
    }
    std::vector<Finding> list() const {
        std::lock_guard lock(mu_);
        return list_;
    }

    // Registers a peek until the returned guard goes; the guard waits for a peek in progress,
    // so the prober's state may be destroyed right after it.
    class Watch {
    public:
        Watch(Collector& c, Peek p) : c_(c) {
            std::lock_guard lock(c_.peekMu_);
            id_ = ++c_.nextId_;
            c_.peeks_.emplace_back(id_, std::move(p));
        }
        ~Watch() {
            std::lock_guard lock(c_.peekMu_);
            std::erase_if(c_.peeks_, [this](const auto& e) { return e.first == id_; });
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        Collector& c_;
        int id_ = 0;
    };

    // What is known now: the added findings, then every peek's.
    std::vector<Finding> sofar() const {
        std::vector<Finding> out = list();
        std::lock_guard lock(peekMu_);
        for (const auto& [id, peek] : peeks_) {
            try {
                for (auto& f : peek())
                    if (!f.ip.empty()) out.push_back(std::move(f));
            } catch (...) {
                // A peek that fails shows nothing; the prober's own end still counts.
            }
        }
        return out;
    }

private:
    mutable std::mutex mu_;
    std::vector<Finding> list_{};
    mutable std::mutex peekMu_;  // held while peeks run, so a Watch can wait for them
    std::vector<std::pair<int, Peek>> peeks_{};
    int nextId_ = 0;
};

// One per run, written before the probers start and only read afterwards.
struct Env {
    ContextPtr ctx;                // ends at the deadline or when the caller's context ends
    Clock::time_point deadline;    // absolute end of the run
    std::vector<IfaceNet> nets{};  // taken once at the start of the run
    std::shared_ptr<Collector> col = std::make_shared<Collector>();
};

// The run's settings from the caller's options.
struct RunSettings {
    Clock::duration timeout;
    int beaconPort;
    std::vector<int> ports{};  // filtered: 1..65535, no repeats, order kept
};
RunSettings runSettings(const Options& opts);

// The five probers and the network reader a run uses; an empty function is not started.
struct Probers {
    std::function<void(const Env&, int port)> beacon;
    std::function<void(const Env&)> mdns;
    std::function<void(const Env&)> wsd;
    std::function<void(const Env&, const std::vector<int>& ports)> scan;
    std::function<void(const Env&)> ssdp;
    std::function<std::vector<IfaceNet>()> nets;
};
Probers defaultProbers();
std::vector<Device> discoverWith(const ContextPtr& ctx, const Options& opts, const Probers& probers);

// The mDNS browser's entry (mdns.cpp).
void discoverMDNS(const Env& env);

}  // namespace vd::discovery
