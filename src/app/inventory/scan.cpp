// The inventory scan: the shared discovery result, the neighbour and routing tables, a probe
// of every address for admin pages and file sharing, and classification.

#include "scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "classify.h"
#include "ip_address.h"
#include "lan.h"
#include "neighbour_tables.h"
#include "tcp_probe.h"
#include "text.h"
#include "webprobe.h"

namespace vd::app {

namespace {

constexpr int kMainPorts[] = {80, 443, 8080, 8443};  // preference order of the main page
constexpr int kStoragePorts[] = {5001, 5000};
const std::vector<int> kProbePorts = {80, 443, 8080, 5000, 5001, 8443};
constexpr int kSmbPort = 445;
constexpr int kNetbiosPort = 139;
const std::vector<std::string_view> kStoragePageWords = {"synology", "diskstation", "dsm", "qnap", "nas"};
const std::vector<std::string_view> kReverseSuffixes = {".local", ".lan", ".home", ".localdomain"};
constexpr const char* kIpProgram = "ip";
constexpr const char* kArpProgram = "arp";

// The working record of one address during a scan.
struct Cand {
    NetThing t;
    std::vector<std::string> kinds;
    std::set<int> ports;
    std::vector<std::string> upnpTypes;
    // A UPnP description's manufacturer is often the author of the device's media server,
    // so it names the maker only when nothing else does.
    std::string upnpMaker, upnpModelName;
    std::string txtMaker;  // a maker an mDNS TXT record names
};

constexpr std::array<std::string_view, 3> kTxtMakerKeys = {"usb_MFG", "mfg", "manufacturer"};

// The model and maker once every source is in: the MAC registry's or the TXT's maker wins
// over the UPnP manufacturer, which then leaves the model too.
void chooseMaker(Cand& c) {
    if (c.t.vendor.empty()) c.t.vendor = c.txtMaker;
    if (c.upnpMaker.empty()) return;
    if (c.t.vendor.empty()) {
        c.t.vendor = c.upnpMaker;
        return;
    }
    if (!c.upnpModelName.empty() && c.t.model == c.upnpMaker + " " + c.upnpModelName) c.t.model = c.upnpModelName;
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

std::string addressFor(const std::string& ip, int port) {
    std::string scheme = (port == 443 || port == 5001 || port == 8443) ? "https" : "http";
    std::string host = ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
    if (port == 80 || port == 443) return scheme + "://" + host + "/";
    return scheme + "://" + host + ":" + std::to_string(port) + "/";
}

// Probes the ports of one address at once (non-blocking connects under one poll); the open ones.
std::vector<int> probePortsReal(const std::string& ip, const std::vector<int>& ports) {
    std::vector<int> open;
    std::vector<std::thread> ts;
    std::mutex mu;
    for (int p : ports) {
        ts.emplace_back([&, p] {
            if (tcpProbe(ip, p, kProbeConnectLimit)) {
                std::lock_guard lock(mu);
                open.push_back(p);
            }
        });
    }
    for (auto& t : ts) t.join();
    std::sort(open.begin(), open.end());
    return open;
}

// src.vendor is always set here: scanOnce fills an empty one.
void probeCand(Cand& c, const ScanSources& src) {
    const std::string& ip = c.t.ip;
    // The reverse lookup depends on nothing the probes learn: it runs beside them, so a
    // silent name server costs its 1.5 s once rather than after the pages.
    std::future<std::string> reverse;
    if (c.t.found.empty()) {
        reverse = std::async(std::launch::async, [&src, ip] {
            return src.reverse ? src.reverse(ip) : reverseName(ip, kReverseLookupLimit);
        });
    }
    bool needSmb = !c.ports.count(kSmbPort) && !c.ports.count(kNetbiosPort);
    std::vector<int> ports = kProbePorts;
    if (needSmb) ports.push_back(kSmbPort);

    std::set<int> open;
    if (src.probe) {
        for (int p : ports)
            if (src.probe(ip, p)) open.insert(p);
    } else {
        for (int p : probePortsReal(ip, ports)) open.insert(p);
    }

    auto fetch = [&](const std::string& url) { return src.web ? src.web(url) : webInfo(url); };
    std::string hint;
    for (int p : kMainPorts) {
        if (!open.count(p)) continue;
        c.t.adminUrl = addressFor(ip, p);
        auto [title, server] = fetch(c.t.adminUrl);
        c.t.title = title;
        hint = server;
        break;
    }
    for (int p : kStoragePorts) {
        if (!open.count(p)) continue;
        std::string url = addressFor(ip, p);
        auto [title, server] = fetch(url);
        if (!title.empty() || c.t.adminUrl.empty()) {
            if (hasAny(toLowerAscii(title + " " + server), kStoragePageWords) || c.t.adminUrl.empty()) {
                c.t.adminUrl = url;
                c.t.title = title;
            }
        }
        hint += " " + server + " " + title;
        break;
    }
    if (reverse.valid()) c.t.found = reverse.get();

    for (int p : open) c.ports.insert(p);
    if (c.ports.count(kSmbPort) || c.ports.count(kNetbiosPort)) c.t.smb = true;
    c.t.ports.assign(c.ports.begin(), c.ports.end());
    c.t.privateMac = isPrivateMAC(c.t.mac);
    if (!c.t.mac.empty() && !c.t.privateMac) c.t.vendor = src.vendor(c.t.mac);
    chooseMaker(c);
    classify(c.t, c.kinds, hint, c.upnpTypes);
}

// Runs fn(i) for i in [0, n) on at most `limit` tasks at a time.
void forEachLimited(std::size_t n, int limit, const std::function<void(std::size_t)>& fn) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(1);
            if (i >= n) return;
            try {
                fn(i);
            } catch (...) {
                // One device that fails to probe keeps what was learnt so far.
            }
        }
    };
    std::vector<std::thread> ts;
    std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(limit));
    for (std::size_t i = 0; i < k; ++i) ts.emplace_back(worker);
    for (auto& t : ts) t.join();
}

// The candidates discovery names, computers and this machine's own addresses included.
void addDiscovered(std::map<std::string, Cand>& cands, const std::vector<discovery::Device>& devices,
                   const std::set<std::string>& own) {
    for (const auto& d : devices) {
        if (d.self || own.count(d.ip)) continue;
        auto at = cands.find(d.ip);
        if (at == cands.end()) {
            at = cands.emplace(d.ip, Cand{}).first;
            at->second.t.ip = d.ip;
        }
        Cand& c = at->second;
        c.kinds = d.kinds;
        if (d.name != d.ip) c.t.found = d.name;
        c.t.model = d.model;
        c.t.os = d.os;
        for (int p : d.openPorts) c.ports.insert(p);
        for (const auto& s : d.services) {
            if (s.type == "smb") c.t.smb = true;
            if ((s.type == "ipp" || s.type == "ipps") && c.t.printerUri.empty()) c.t.printerUri = s.url;
            if (s.type == "upnp") {
                if (auto it = s.txt.find("devicetype"); it != s.txt.end() && !contains(c.upnpTypes, it->second))
                    c.upnpTypes.push_back(it->second);
                if (auto it = s.txt.find("manufacturer"); it != s.txt.end() && c.upnpMaker.empty()) {
                    c.upnpMaker = it->second;
                    if (auto m = s.txt.find("modelname"); m != s.txt.end()) c.upnpModelName = m->second;
                }
                continue;
            }
            for (auto key : kTxtMakerKeys) {
                auto it = s.txt.find(std::string(key));
                if (it != s.txt.end() && !trimSpace(it->second).empty() && c.txtMaker.empty())
                    c.txtMaker = std::string(trimSpace(it->second));
            }
        }
    }
}

bool skipped(const Cand& c) { return contains(c.kinds, "computer") && c.t.kind != "nas" && !c.t.gateway; }

void sortThings(std::vector<NetThing>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const NetThing& a, const NetThing& b) {
        if (a.gateway != b.gateway) return a.gateway;
        int ra = kindRank(a.kind), rb = kindRank(b.kind);
        if (ra != rb) return ra < rb;
        return ipLess(a.ip, b.ip);
    });
}

std::set<std::string> ownAddresses(const std::vector<discovery::LocalNet>& nets) {
    std::set<std::string> own;
    for (const auto& n : nets) own.insert(n.ip);
    return own;
}

}  // namespace

ScanResult scanOnce(const ScanSources& given, bool force) {
    // Without a maker source the scan reads the registry itself, at its first lookup.
    VendorTable ownVendors;
    ScanSources src = given;
    if (!src.vendor) src.vendor = [&ownVendors](const std::string& mac) { return ownVendors.vendorOf(mac); };
    auto devices = src.discover ? src.discover(force) : std::vector<discovery::Device>{};
    std::string gw = src.gateway ? src.gateway() : defaultGateway();
    auto neigh = src.neighbours ? src.neighbours() : arpTable();
    auto nets = src.localNets ? src.localNets() : localNets();
    std::set<std::string> own = ownAddresses(nets);

    std::map<std::string, Cand> cands;
    auto cand = [&](const std::string& ip) -> Cand& {
        auto it = cands.find(ip);
        if (it == cands.end()) {
            it = cands.emplace(ip, Cand{}).first;
            it->second.t.ip = ip;
        }
        return it->second;
    };
    addDiscovered(cands, devices, own);
    for (const auto& [ip, mac] : neigh) {
        if (own.count(ip) || !inLocalNets(ip, nets)) continue;
        cand(ip).t.mac = mac;
    }
    if (!gw.empty() && !own.count(gw)) cand(gw).t.gateway = true;

    std::vector<Cand*> work;
    for (auto& [ip, c] : cands) work.push_back(&c);
    forEachLimited(std::min(work.size(), kMaxProbedPerScan), kProbeTasks,
                   [&](std::size_t i) { probeCand(*work[i], src); });

    ScanResult out;
    out.gateway = gw;
    for (auto* c : work) {
        if (skipped(*c)) continue;
        c->t.key = (c->t.mac.empty() || c->t.privateMac) ? c->t.ip : c->t.mac;
        out.devices.push_back(std::move(c->t));
    }
    sortThings(out.devices);
    return out;
}

ScanResult previewThings(const std::vector<discovery::Device>& devices, const ScanSources& src) {
    auto nets = src.localNets ? src.localNets() : localNets();
    std::map<std::string, Cand> cands;
    auto own = ownAddresses(nets);
    addDiscovered(cands, devices, own);
    // The gateway as the scan marks it, so the first tile stays first.
    ScanResult out;
    out.gateway = src.gateway ? src.gateway() : defaultGateway();
    if (auto it = cands.find(out.gateway); it != cands.end() && !own.count(out.gateway)) it->second.t.gateway = true;
    for (auto& [ip, c] : cands) {
        chooseMaker(c);
        classify(c.t, c.kinds, "", c.upnpTypes);
        c.t.ports.assign(c.ports.begin(), c.ports.end());
        if (skipped(c)) continue;
        c.t.key = c.t.ip;
        out.devices.push_back(std::move(c.t));
    }
    sortThings(out.devices);
    out.devices = applyNames(out.devices, src.names ? src.names() : std::map<std::string, std::string>{});
    return out;
}

ScanSources realSources(DiscoveryCache& cache, std::shared_ptr<VendorTable> vendors,
                        std::shared_ptr<const ConfigStore> config) {
    ScanSources src;
    src.names = [config] { return config->get().deviceNames; };
    src.discover = [&cache](bool force) { return cache.get(force).devices; };
    src.vendor = [vendors = std::move(vendors)](const std::string& mac) { return vendors->vendorOf(mac); };
    return src;
}

}  // namespace vd::app
