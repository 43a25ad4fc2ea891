#pragma once
// The peer beacon: "LRK-DISCOVER/1" to UDP 8271 on every broadcast address and this
// computer's own addresses; other instances of the program answer with a small JSON record.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mcast.h"
#include "probe_run.h"

namespace vd::discovery {

inline constexpr std::string_view kBeaconRequest = "LRK-DISCOVER/1";
inline constexpr std::size_t kBeaconMaxReply = 4096;
inline constexpr auto kBeaconRepeat = std::chrono::milliseconds(400);
// Peers one run lists at most, as the other probers' caps: a flood of answers costs a bounded list.
inline constexpr std::size_t kBeaconMaxDevices = 256;

struct UdpDest {
    IPv4 ip = 0;
    std::uint16_t port = 0;
    bool operator==(const UdpDest&) const = default;
};

std::vector<UdpDest> beaconTargets(const std::vector<IfaceNet>& nets, int port);
// A peer's reply, checked, cleaned and normalised; nullopt when it is not one.
std::optional<Info> parseInfo(ByteView pkt);

// Time, timers and the socket of one beacon run.
class BeaconLink {
public:
    virtual ~BeaconLink() = default;
    virtual Clock::time_point now() = 0;
    // Waits until t; false when the run ended first.
    virtual bool sleepUntil(Clock::time_point t) = 0;
    virtual void send(const UdpDest& to, ByteView data) = 0;
};

class Beacon {
public:
    Beacon(std::vector<UdpDest> targets, std::shared_ptr<BeaconLink> link, std::shared_ptr<Collector> col)
        : targets_(std::move(targets)), link_(std::move(link)), col_(std::move(col)) {}
    // The two rounds of requests, then waiting until the run ends.
    void run(Clock::time_point deadline);
    // One reply; the first accepted reply of each address becomes a finding at once, for at
    // most kBeaconMaxDevices addresses.
    void handle(ByteView pkt, IPv4 src);

private:
    void sendRound();
    std::vector<UdpDest> targets_;
    std::shared_ptr<BeaconLink> link_;
    std::shared_ptr<Collector> col_;
    std::mutex mu_;
    std::set<IPv4> heard_;
};

void probeBeacons(const ProbeRun& run, int port);

}  // namespace vd::discovery
