// lab_prober: runs one prober of a discovery run on this namespace's networks and prints
// its findings as JSON lines; the scan also prints how it went, as seen at the socket layer.
// Only for tests inside network namespaces.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "beacon.h"
#include "portscan.h"
#include "wsd.h"

using namespace vd;
using namespace vd::discovery;

namespace {

// Counts attempts in flight at the socket layer and notes every connection that opened.
class Recording : public ScanLink {
public:
    Recording(std::unique_ptr<ScanLink> in, bool neighbours) : in_(std::move(in)), neighbours_(neighbours) {}
    Clock::time_point now() override { return in_->now(); }
    bool ended() override { return in_->ended(); }
    Outcome start(int id, IPv4 ip, int port) override {
        Outcome o = in_->start(id, ip, port);
        if (o == Outcome::Open) opens.push_back({ip, port, Clock::now()});
        if (o == Outcome::Pending) {
            pending_[id] = {ip, port};
            peak = std::max(peak, pending_.size());
        }
        return o;
    }
    std::vector<Done> wait(Clock::time_point until) override {
        auto done = in_->wait(until);
        for (const auto& d : done) {
            auto it = pending_.find(d.id);
            if (it == pending_.end()) continue;
            if (d.open) opens.push_back({it->second.first, it->second.second, Clock::now()});
            pending_.erase(it);
        }
        return done;
    }
    void abort(int id) override {
        pending_.erase(id);
        in_->abort(id);
    }
    // Without the neighbour table the scan keeps the plain target order.
    void prime(const std::vector<IPv4>& targets) override {
        if (neighbours_) in_->prime(targets);
    }
    std::vector<IPv4> reachable() override { return neighbours_ ? in_->reachable() : std::vector<IPv4>{}; }
    struct Open {
        IPv4 ip;
        int port;
        Clock::time_point at;
    };
    std::vector<Open> opens;
    std::size_t peak = 0;

private:
    std::unique_ptr<ScanLink> in_;
    bool neighbours_;
    std::map<int, std::pair<IPv4, int>> pending_;
};

nlohmann::json findingJSON(const Finding& f) {
    nlohmann::json svcs = nlohmann::json::array();
    for (const auto& s : f.services)
        svcs.push_back({{"type", s.type}, {"name", s.name}, {"port", s.port}, {"url", s.url}});
    return {{"ip", f.ip},
            {"name", f.name},
            {"namePrio", f.namePrio},
            {"hostname", f.hostname},
            {"workgroup", f.workgroup},
            {"model", f.model},
            {"os", f.os},
            {"kinds", f.kinds},
            {"services", svcs},
            {"ports", f.ports},
            {"netbios", f.netbios},
            {"wsdComputer", f.wsdComputer},
            {"fromReply", f.fromReply}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: lab_prober wsd|beacon|scan [--timeout MS] [--ports P,...] [--beacon-port N] "
                     "[--neighbours 0|1]\n";
        return 2;
    }
    std::string mode = argv[1];
    int timeoutMs = 4000, beaconPort = 8271;
    bool neighbours = true;
    std::vector<int> ports = {445, 139, 631, 9100, 515, 548};
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--timeout") timeoutMs = std::stoi(v);
        if (a == "--beacon-port") beaconPort = std::stoi(v);
        if (a == "--neighbours") neighbours = v != "0";
        if (a == "--ports") {
            ports.clear();
            for (std::size_t p = 0; p < v.size();) {
                std::size_t c = v.find(',', p);
                ports.push_back(std::stoi(v.substr(p, c - p)));
                p = c == std::string::npos ? v.size() : c + 1;
            }
        }
    }
    ProbeRun run;
    auto start = Clock::now();
    run.ctx = Context::withTimeout(std::chrono::milliseconds(timeoutMs));
    run.deadline = *run.ctx->deadline();
    run.nets = localIfaceNets();
    auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
    nlohmann::json stats;
    if (mode == "wsd") {
        discoverWSD(run);
    } else if (mode == "beacon") {
        probeBeacons(run, beaconPort);
    } else if (mode == "scan") {
        Recording rec(socketScanLink(run.ctx), neighbours);
        ScanStats st = scanNetworkWith(run, ports, &rec);
        nlohmann::json opens = nlohmann::json::array();
        for (const auto& o : rec.opens) opens.push_back({ipv4Text(o.ip), o.port, ms(o.at)});
        stats = {{"jobs", st.jobs},
                 {"started", st.started},
                 {"opened", st.opened},
                 {"maxInFlight", st.maxInFlight},
                 {"promoted", st.promoted},
                 {"lastPromoteMs", st.promoted ? ms(st.lastPromote) : 0.0},
                 {"peakAtSockets", rec.peak},
                 {"timeoutMs", std::chrono::duration<double, std::milli>(st.plan.timeout).count()},
                 {"stopMs", ms(st.plan.stop)},
                 {"lastJobMs", ms(st.lastJob)},
                 {"lastOpenMs", st.opened ? ms(st.lastOpen) : 0.0},
                 {"scanEndMs", ms(st.end)},
                 {"deadlineMs", ms(run.deadline)},
                 {"opens", opens}};
    } else {
        std::cerr << "unknown mode " << mode << "\n";
        return 2;
    }
    for (const auto& f : run.col->list()) std::cout << findingJSON(f).dump() << "\n";
    if (!stats.is_null()) std::cout << nlohmann::json{{"stats", stats}}.dump() << "\n";
    std::cout << nlohmann::json{{"doneMs", ms(Clock::now())}}.dump() << "\n";
    return 0;
}
