/*
 * Checks the scanner's choice of targets, its time plan, its job order and its main loop without
 * opening a socket. The loop tests build a target list with scanTargets, size a plan with planScan
 * and hand both to runScan together with a FakeNet. FakeNet owns the clock: time moves only inside
 * wait, so a four-second scan finishes at once and repeats exactly. Its hosts, ports and end must
 * be set before runScan starts, and its own record of attempts and connections is the yardstick
 * for what the scan reports.
 */
#include "portscan.h"

#include <gtest/gtest.h>

#include <optional>
#include <queue>
#include <set>

#include "neighbours.h"
#include "probe_fixtures.h"

namespace vd::discovery {
namespace {

using testing::ip4;
using testing::net;
using namespace std::chrono_literals;

// Both ends are included. IPv4 counts as a plain integer, so a range may run across an octet
// boundary.
std::vector<IPv4> range(const char* first, const char* last) {
    std::vector<IPv4> v;
    for (IPv4 i = ip4(first); i <= ip4(last); ++i) v.push_back(i);
    return v;
}

TEST(ScanTargets, SlashTwentyFourInOrder) {
    EXPECT_EQ(scanTargets({net("eth0", "192.168.1.20", 24)}), range("192.168.1.1", "192.168.1.254"));
}

TEST(ScanTargets, SlashTwentyTwoFromTheOwnBlockOutwards) {
    std::vector<IPv4> want = range("10.0.5.0", "10.0.5.255");
    for (auto r : {range("10.0.4.1", "10.0.4.255"), range("10.0.6.0", "10.0.6.255"), range("10.0.7.0", "10.0.7.254")})
        want.insert(want.end(), r.begin(), r.end());
    EXPECT_EQ(scanTargets({net("eth0", "10.0.5.7", 22)}), want);
}

TEST(ScanTargets, OnlySmallPrivateNetworksOnce) {
    unsigned p2p = Iface::Up | Iface::Running | Iface::PointToPoint;
    EXPECT_TRUE(scanTargets({net("eth0", "10.1.0.5", 16), net("eth1", "10.2.0.1", 31), net("eth2", "8.8.4.4", 24),
                             net("tun0", "10.3.0.2", 24, p2p)})
                    .empty());
    // Two interfaces on the same /24 give its 254 hosts once, not 508 targets.
    EXPECT_EQ(scanTargets({net("eth0", "10.0.0.5", 24), net("eth1", "10.0.0.6", 24)}).size(), 254u);
    EXPECT_EQ(scanTargets({net("eth0", "10.0.0.5", 30)}), range("10.0.0.5", "10.0.0.6"));
}

TEST(ScanPlan, SizedToTheTimeLeft) {
    Clock::time_point t0{};
    ScanPlan p = planScan(t0, t0 + 4s, 254 * 6);
    EXPECT_TRUE(p.run);
    EXPECT_EQ(p.workers, 256u);
    EXPECT_EQ(p.timeout, 500ms);
    EXPECT_EQ(p.stop, t0 + 3200ms) << "feeding stops 0.8 s before the deadline";

    ScanPlan big = planScan(t0, t0 + 4s, 1022 * 6);
    EXPECT_EQ(big.timeout, 250ms) << "never below 250 ms";
    ScanPlan mid = planScan(t0, t0 + 4s, 3000);
    // Between the two limits the time-out follows the load: 3.65 s * 256 workers / 3000 jobs =
    // 311466 us, rounded down. The same sum gives about 613 ms for 1524 jobs and 152 ms for 6132,
    // which is where the 500 ms and 250 ms limits take over.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(mid.timeout).count(), 311466);
    ScanPlan few = planScan(t0, t0 + 4s, 12);
    EXPECT_EQ(few.workers, 12u);
    EXPECT_EQ(few.timeout, 500ms);
    EXPECT_FALSE(planScan(t0, t0 + 300ms, 12).run);
    // The boundary itself counts as too short: exactly 350 ms left still means no scan.
    EXPECT_FALSE(planScan(t0, t0 + 350ms, 12).run);
}

// A network on fake time: open ports accept after `open`, live hosts refuse after `refuse`,
// other addresses never answer. Counts attempts in flight on its own.
struct FakeNet : ScanLink {
    Clock::time_point t{};
    // Initialised from t, so t has to stay declared above it.
    Clock::time_point end = t + 4s;
    std::set<std::pair<IPv4, int>> openPorts;
    std::set<IPv4> live;
    Clock::duration open = 3ms, refuse = 1ms;
    // Attempts in flight by id. A silent address has an entry here but no event, so only abort can
    // remove it.
    std::map<int, std::pair<IPv4, int>> pending;
    // std::greater puts the earliest answer on top; answers due at the same moment come out by
    // ascending id, which keeps runs repeatable.
    std::priority_queue<std::pair<Clock::time_point, int>, std::vector<std::pair<Clock::time_point, int>>,
                        std::greater<>>
        events;
    std::size_t peak = 0;
    std::vector<std::pair<IPv4, int>> connected;  // what the network saw connect, in order

    Clock::time_point now() override { return t; }
    bool ended() override { return t >= end; }
    Outcome start(int id, IPv4 ip, int port) override {
        EXPECT_LT(t, end);
        // An address with an open port need not be in live; its other ports then stay silent
        // instead of refusing.
        if (!live.contains(ip) && !openPorts.contains({ip, port})) {
            pending[id] = {ip, port};
        } else {
            pending[id] = {ip, port};
            events.emplace(t + (openPorts.contains({ip, port}) ? open : refuse), id);
        }
        peak = std::max(peak, pending.size());
        return Outcome::Pending;
    }
    // Jumps to the next answer or to until, whichever comes first, and returns what is due by
    // then. With a refusal due at 1 ms and until at 250 ms, the clock stops at 1 ms and one Done
    // comes back. Answers of aborted attempts are dropped before the jump, or they would stop the
    // clock for nothing.
    std::vector<Done> wait(Clock::time_point until) override {
        until = std::min(until, end);
        while (!events.empty() && !pending.contains(events.top().second)) events.pop();
        if (!events.empty() && events.top().first <= until) until = events.top().first;
        // A moment already past must not turn the clock back.
        t = std::max(t, until);
        std::vector<Done> out;
        while (!events.empty() && events.top().first <= t) {
            int id = events.top().second;
            events.pop();
            auto it = pending.find(id);
            // An aborted attempt can still have an event behind the top one, so the check is
            // repeated for each event taken.
            if (it == pending.end()) continue;
            bool ok = openPorts.contains(it->second);
            if (ok) connected.push_back(it->second);
            out.push_back({id, ok});
            pending.erase(it);
        }
        return out;
    }
    // The event stays queued, since a priority queue cannot remove from its middle; wait discards
    // it later.
    void abort(int id) override { pending.erase(id); }

    // The neighbour table: live hosts show up once their address resolved (after `arp`),
    // and only when the network was primed (or answered a connection) and answers ARP.
    bool answersArp = false;
    Clock::duration arp = 2ms;
    std::optional<Clock::time_point> primedAt;
    std::vector<IPv4> primed;
    void prime(const std::vector<IPv4>& targets) override {
        primed = targets;
        primedAt = t;
    }
    // Gives nothing until prime was called and arp has passed, then the whole live set at once in
    // ascending order.
    std::vector<IPv4> reachable() override {
        if (!answersArp || !primedAt || t < *primedAt + arp) return {};
        return {live.begin(), live.end()};
    }
};

// The /22 of the live-first case: 200 live hosts over the four blocks, every fifth with open
// ports (445; every other one also 9100), the rest refusing.
struct SpreadLab {
    std::vector<IPv4> targets = scanTargets({net("eth0", "10.0.5.7", 22)});
    std::set<std::pair<IPv4, int>> want;
    void fill(FakeNet& fake) {
        for (int n = 0; n < 200; ++n) {
            IPv4 ip = ip4("10.0.4.20") + static_cast<IPv4>((n % 4) * 256 + (n / 4) * 4);
            fake.live.insert(ip);
            if (n % 5 != 0) continue;
            // Of the 40 hosts with open ports, 20 get two and 20 get one, so want ends up with 60
            // pairs, ten such hosts in each block.
            for (int port : n % 10 == 0 ? std::vector<int>{445, 9100} : std::vector<int>{445}) {
                fake.openPorts.insert({ip, port});
                want.insert({ip, port});
            }
        }
    }
};

TEST(ScanLoop, BoundedInFlightAndEveryOpenPortReported) {
    FakeNet fake;
    // A /22 where only a few addresses live: most attempts wait for their time-out.
    std::vector<IPv4> targets = scanTargets({net("eth0", "10.0.5.7", 22)});
    std::vector<int> ports = {445, 139, 631, 9100, 515, 548};
    for (const char* h : {"10.0.5.1", "10.0.5.7", "10.0.4.9", "10.0.6.200"}) {
        fake.live.insert(ip4(h));
        fake.openPorts.insert({ip4(h), 445});
        fake.openPorts.insert({ip4(h), 139});
    }
    fake.openPorts.insert({ip4("10.0.5.1"), 9100});
    ScanPlan plan = planScan(fake.t, fake.end, targets.size() * ports.size());
    std::vector<std::pair<IPv4, int>> reported;
    ScanStats st = runScan(fake, targets, ports, plan, [&](IPv4 ip, int port) { reported.emplace_back(ip, port); });

    // The fake counts for itself, so a wrong count in ScanStats cannot hide a breach of the limit.
    EXPECT_EQ(fake.peak, kScanMaxInFlight);
    EXPECT_EQ(st.maxInFlight, kScanMaxInFlight);
    EXPECT_LE(st.lastJob, plan.stop);
    EXPECT_LT(st.end, fake.end) << "every attempt ends before the run does";
    EXPECT_LT(st.started, st.jobs) << "a /22 of silent addresses does not fit 4 s at 250 ms each";
    EXPECT_EQ(reported, fake.connected) << "an address that opened is always reported, in order";
    std::set<std::pair<IPv4, int>> got(reported.begin(), reported.end());
    EXPECT_TRUE(got.contains({ip4("10.0.5.1"), 9100}));
    EXPECT_TRUE(got.contains({ip4("10.0.4.9"), 139}));
    // 10.0.6.200 lies in a block the scan reaches only when time allows; it must not be made up.
    if (!got.contains({ip4("10.0.6.200"), 445})) {
        // Port 139 comes after 445 in the list, so without the first the second cannot have been
        // found either.
        EXPECT_FALSE(got.contains({ip4("10.0.6.200"), 139}));
    }
}

TEST(ScanLoop, QuickNetworkIsCoveredAndPortsComeInOrder) {
    FakeNet fake;
    std::vector<IPv4> targets = scanTargets({net("eth0", "192.168.1.20", 24)});
    for (IPv4 ip : targets) fake.live.insert(ip);  // every address refuses at once
    fake.openPorts = {{ip4("192.168.1.8"), 139}, {ip4("192.168.1.8"), 445}, {ip4("192.168.1.9"), 80}};
    std::vector<int> ports = {445, 139, 80};
    ScanPlan plan = planScan(fake.t, fake.end, targets.size() * ports.size());
    std::map<IPv4, std::vector<int>> found;
    ScanStats st = runScan(fake, targets, ports, plan, [&](IPv4 ip, int port) { found[ip].push_back(port); });
    EXPECT_EQ(st.started, st.jobs);
    // The order is that of ports; the set above would give 139 first.
    EXPECT_EQ(found[ip4("192.168.1.8")], (std::vector<int>{445, 139}));
    EXPECT_EQ(found[ip4("192.168.1.9")], std::vector<int>{80});
    // The lookups above would add missing keys, so this line serves to catch additional addresses.
    EXPECT_EQ(found.size(), 2u);
}

TEST(ScanLoop, EndOfRunDropsWhatIsInFlightButKeepsWhatConnected) {
    FakeNet fake;
    fake.end = fake.t + 1s;  // the caller cancelled early
    std::vector<IPv4> targets = range("10.0.0.1", "10.0.0.254");
    fake.openPorts = {{ip4("10.0.0.1"), 445}};
    // Planned for 4 s although the network ends after 1 s, so the plan's own stop time cannot be
    // what bounds this run.
    ScanPlan plan = planScan(fake.t, fake.t + 4s, targets.size());
    std::vector<IPv4> reported;
    ScanStats st = runScan(fake, targets, {445}, plan, [&](IPv4 ip, int) { reported.push_back(ip); });
    EXPECT_EQ(reported, std::vector<IPv4>{ip4("10.0.0.1")});
    // Silent addresses never come back from wait, so an empty map means that the scan aborted them
    // itself.
    EXPECT_TRUE(fake.pending.empty()) << "every attempt aborted at the end";
    EXPECT_LE(st.end, fake.end);
}

// next hands out indices into targets and ports, while promote takes an address. Address 1 is
// promoted after its port 0 was handed out, so only its port 1 moves ahead. The eight jobs must
// come out once each, with the unpromoted address 2 last.
TEST(JobOrder, PromotedTargetsGoFirstWithTheirRemainingPorts) {
    std::vector<IPv4> targets = {1, 2, 3, 4};
    JobOrder order(targets, 2);
    std::vector<std::pair<std::size_t, std::size_t>> got;
    std::size_t t = 0, p = 0;
    ASSERT_TRUE(order.next(t, p));
    got.emplace_back(t, p);  // target 0, port 0
    EXPECT_TRUE(order.promote(1));
    EXPECT_TRUE(order.promote(4));
    EXPECT_FALSE(order.promote(4)) << "once";
    EXPECT_FALSE(order.promote(99)) << "not a target";
    EXPECT_TRUE(order.promote(3));  // ports of 4 and 3 follow, in the order they were promoted
    while (order.next(t, p)) got.emplace_back(t, p);
    EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::size_t>>{
                       {0, 0}, {0, 1}, {3, 0}, {3, 1}, {2, 0}, {2, 1}, {1, 0}, {1, 1}}));
    JobOrder none(targets, 0);
    EXPECT_FALSE(none.next(t, p));
}

TEST(Neighbours, CompleteEntriesWithAnAddressOnly) {
    // Bit 0x2 marks a complete entry, so 0x2 and 0x6 pass while 0x0 and 0x4 do not. A zero
    // hardware address is refused even with the bit set, and the last line has no line feed.
    constexpr std::string_view table =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.0.5.1         0x1         0x2         aa:bb:cc:dd:ee:01     *        eth0\n"
        "10.0.5.2         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
        "10.0.5.3         0x1         0x6         aa:bb:cc:dd:ee:03     *        eth0\n"
        "10.0.5.4         0x1         0x2         00:00:00:00:00:00     *        eth0\n"
        "10.0.5.5         0x1         0x4         aa:bb:cc:dd:ee:05     *        eth0\n"
        "garbage\n"
        "10.0.5.6 0x1 0xZ aa:bb:cc:dd:ee:06 * eth0";
    EXPECT_EQ(parseNeighbours(table), (std::vector<IPv4>{ip4("10.0.5.1"), ip4("10.0.5.3")}));
    EXPECT_TRUE(parseNeighbours("").empty());
}

TEST(ScanLoop, LiveHostsFirstFindEveryOpenPortOfASlashTwentyTwo) {
    for (bool arp : {false, true}) {
        // A new network for each pass, because the fake clock only runs forward and the open ports
        // are filled in per pass.
        FakeNet fake;
        fake.answersArp = arp;
        SpreadLab lab;
        lab.fill(fake);
        std::vector<int> ports = {445, 139, 631, 9100, 515, 548};
        ScanPlan plan = planScan(fake.t, fake.end, lab.targets.size() * ports.size());
        std::set<std::pair<IPv4, int>> got;
        ScanStats st = runScan(fake, lab.targets, ports, plan, [&](IPv4 ip, int port) { got.insert({ip, port}); });
        EXPECT_EQ(fake.primed, lab.targets) << "every target is primed once, at the start";
        EXPECT_LE(fake.peak, kScanMaxInFlight);
        EXPECT_LE(st.lastJob, plan.stop);
        if (arp) {
            EXPECT_EQ(got, lab.want) << "every open port of every live host";
            EXPECT_EQ(st.promoted, 200u);
        } else {
            // Without a neighbour table the order of old: the far blocks are never reached.
            EXPECT_LT(got.size(), lab.want.size());
            EXPECT_EQ(st.promoted, 0u);
        }
    }
}

TEST(ScanLoop, SlashTwentyFourFindsTheSameWithOrWithoutTheTable) {
    std::vector<std::set<std::pair<IPv4, int>>> results;
    for (bool arp : {false, true}) {
        FakeNet fake;
        fake.answersArp = arp;
        std::vector<IPv4> targets = scanTargets({net("eth0", "192.168.1.20", 24)});
        for (IPv4 ip = ip4("192.168.1.200"); ip < ip4("192.168.1.250"); ip += 3) {
            fake.live.insert(ip);
            // The 17 hosts from .200 to .248 alternate between 631 (even) and 445 (odd), the third
            // and the first port of the list.
            fake.openPorts.insert({ip, ip % 2 ? 445 : 631});
        }
        std::vector<int> ports = {445, 139, 631, 9100, 515, 548};
        ScanPlan plan = planScan(fake.t, fake.end, targets.size() * ports.size());
        std::set<std::pair<IPv4, int>> got;
        ScanStats st = runScan(fake, targets, ports, plan, [&](IPv4 ip, int port) { got.insert({ip, port}); });
        // Even with mostly silent addresses it fits: 1524 jobs in batches of 256 make six rounds
        // of at most 500 ms, about 3 s of the 3.2 s for feeding.
        EXPECT_EQ(st.started, st.jobs);
        EXPECT_EQ(got, fake.openPorts);
        results.push_back(got);
    }
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace vd::discovery
