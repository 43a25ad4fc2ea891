#pragma once
// The TCP port scan of this computer's small private networks. Up to 256 connection attempts
// are in flight at once (non-blocking connects on one event loop), with a connect time-out
// sized to the time left; every address with an open SMB port is also asked over NetBIOS.
// Live hosts first: one small datagram to every target makes the kernel resolve their link
// addresses, and every address the neighbour table then shows as reachable is tried, with
// all its ports, before the silent rest, which keeps its order.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "probe_run.h"

namespace vd::discovery {

inline constexpr std::size_t kScanMaxInFlight = 256;
inline constexpr auto kScanReserve = std::chrono::milliseconds(350);
inline constexpr auto kScanMinTimeout = std::chrono::milliseconds(250);
inline constexpr auto kScanMaxTimeout = std::chrono::milliseconds(500);
inline constexpr auto kScanStopMargin = std::chrono::milliseconds(300);
inline constexpr std::size_t kScanMaxHostsPerNet = 1024;
// The priming datagram: empty, to the discard port.
inline constexpr std::uint16_t kScanPrimePort = 9;
// When the neighbour table is read after the priming: quickly at first (answers on a LAN
// take a few milliseconds), then every 100 ms while jobs are handed out.
inline constexpr std::chrono::milliseconds kScanTableReads[] = {
    std::chrono::milliseconds(5), std::chrono::milliseconds(15), std::chrono::milliseconds(30),
    std::chrono::milliseconds(60)};
inline constexpr auto kScanTableEvery = std::chrono::milliseconds(100);

std::vector<IPv4> scanTargets(const std::vector<IfaceNet>& nets);

// How one scan is sized: run is false when too little time is left to try anything.
struct ScanPlan {
    bool run = false;
    std::size_t workers = 0;
    Clock::duration timeout{};
    Clock::time_point stop;  // no attempt starts after this moment
};
ScanPlan planScan(Clock::time_point now, Clock::time_point deadline, std::size_t jobs);

// The scan's way to the network and the clock. Attempts are named by the id the loop gives.
class ScanLink {
public:
    enum class Outcome { Pending, Open, Closed };
    struct Done {
        int id = 0;
        bool open = false;
    };
    virtual ~ScanLink() = default;
    virtual Clock::time_point now() = 0;
    virtual bool ended() = 0;
    // Starts one attempt; a Pending one finishes through wait() or is aborted.
    virtual Outcome start(int id, IPv4 ip, int port) = 0;
    // Waits until some attempts finished, until the time passes, or until the run ends.
    virtual std::vector<Done> wait(Clock::time_point until) = 0;
    virtual void abort(int id) = 0;
    // Makes the kernel resolve the link addresses of the targets (one small datagram each).
    virtual void prime(const std::vector<IPv4>& targets) { (void)targets; }
    // The addresses the neighbour table shows as reachable now; empty when unknown.
    virtual std::vector<IPv4> reachable() { return {}; }
};

// The order in which jobs are handed out: targets in order, each target's ports in order,
// except that a promoted target's remaining ports come before everything else.
class JobOrder {
public:
    JobOrder(const std::vector<IPv4>& targets, std::size_t ports);
    // The next job's target and port index; false when every job was handed out.
    bool next(std::size_t& target, std::size_t& port);
    // True when ip is a target that was not promoted before.
    bool promote(IPv4 ip);

private:
    std::size_t ports_;
    std::vector<std::size_t> given_;  // ports handed out, per target
    std::vector<bool> promoted_;
    std::map<IPv4, std::size_t> index_;
    std::deque<std::size_t> front_;
    std::size_t cursor_ = 0;
};

struct ScanStats {
    ScanPlan plan;
    std::size_t jobs = 0;     // targets x ports
    std::size_t started = 0;  // attempts started
    std::size_t opened = 0;
    std::size_t maxInFlight = 0;
    std::size_t promoted = 0;  // targets the neighbour table showed as reachable
    Clock::time_point begin, lastJob, lastOpen, lastPromote, end;
};

// The attempt loop: jobs in target order, each target's ports in order; onOpen for every
// connection that succeeded, on the loop's own thread.
ScanStats runScan(ScanLink& link, const std::vector<IPv4>& targets, const std::vector<int>& ports, const ScanPlan& plan,
                  const std::function<void(IPv4, int)>& onOpen);

// A link over real non-blocking sockets and epoll, ended by the run's context.
std::unique_ptr<ScanLink> socketScanLink(const ContextPtr& ctx);

void scanNetwork(const ProbeRun& run, const std::vector<int>& ports);
// The same with a chosen link (null: the real one), answering how the scan went.
ScanStats scanNetworkWith(const ProbeRun& run, const std::vector<int>& ports, ScanLink* link);

}  // namespace vd::discovery
