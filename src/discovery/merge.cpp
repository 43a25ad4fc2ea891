// Findings of every source turned into one ranked device list.

#include "merge.h"

#include <algorithm>
#include <map>
#include <optional>

#include "service_url.h"
#include "text.h"

namespace vd::discovery {

namespace {

constexpr int kMaxRootSteps = 64;
constexpr std::string_view kKindOrder[] = {"computer", "printer", "scanner", "vandrel"};
constexpr std::string_view kServiceOrder[] = {"vandrel", "smb",     "afp",         "wsd-computer", "ipp",
                                              "ipps",    "lpd",     "raw",         "wsd-printer",  "escl",
                                              "escls",   "scanner", "wsd-scanner", "http"};

int serviceRank(std::string_view t) {
    for (std::size_t i = 0; i < std::size(kServiceOrder); ++i)
        if (kServiceOrder[i] == t) return static_cast<int>(i);
    return static_cast<int>(std::size(kServiceOrder));
}

void take(std::string& val, int& prio, const std::string& v, int p) {
    if (!v.empty() && p > prio) {
        val = v;
        prio = p;
    }
}

// Addresses of one device share a root; this computer's addresses share the primary.
class Links {
public:
    explicit Links(std::optional<std::string> primary) : primary_(std::move(primary)) {}

    std::string root(const std::string& a) const {
        std::string cur = a;
        for (int i = 0; i < kMaxRootSteps; ++i) {
            auto it = parent_.find(cur);
            if (it == parent_.end() || it->second == cur) break;
            cur = it->second;
        }
        return cur;
    }

    void link(const std::string& a, const std::string& b) {
        std::string ra = root(a), rb = root(b);
        if (ra == rb) return;
        std::string newRoot;
        if (primary_ && (ra == *primary_ || rb == *primary_))
            newRoot = *primary_;
        else
            newRoot = ipLess(ra, rb) ? ra : rb;
        parent_[newRoot == ra ? rb : ra] = newRoot;
    }

private:
    std::optional<std::string> primary_;
    std::map<std::string, std::string> parent_;
};

bool hasPort(const std::set<int>& ports, int p) { return ports.count(p) != 0; }

// One spelling per address ("::ffff:10.0.0.1" is 10.0.0.1), so links and keys agree.
std::string norm(const std::string& text) {
    auto ip = parseIPv4OrMapped(text);
    return ip ? ipv4Text(*ip) : text;
}

}  // namespace

void DevAcc::absorb(const Finding& f) {
    // Every prober cleans its texts; this is the last stop before the screens.
    take(hostname, hostPrio, stripInvisible(f.hostname), f.hostPrio);
    take(name, namePrio, stripInvisible(f.name), f.namePrio);
    take(model, modelPrio, stripInvisible(f.model), f.modelPrio);
    take(os, osPrio, f.os, f.osPrio);
    if (workgroup.empty()) workgroup = stripInvisible(f.workgroup);
    strong.insert(f.kinds.begin(), f.kinds.end());
    services.insert(services.end(), f.services.begin(), f.services.end());
    ports.insert(f.ports.begin(), f.ports.end());
    netbios = netbios || f.netbios;
    mdnsSMB = mdnsSMB || f.mdnsSMB;
    wsdComputer = wsdComputer || f.wsdComputer;
}

std::pair<Device, bool> DevAcc::finish(bool self, bool keepUnknown) const {
    std::set<std::string> kinds = strong;
    std::vector<Service> svcs = services;
    auto hasSvc = [&svcs](std::string_view t) {
        return std::any_of(svcs.begin(), svcs.end(), [t](const Service& s) { return s.type == t; });
    };
    auto addSvc = [&svcs](const char* t, int port) {
        Service s;
        s.type = t;
        s.port = port;
        svcs.push_back(std::move(s));
    };
    if (kinds.count("vandrel")) kinds.insert("computer");
    bool smbPort = hasPort(ports, 445) || hasPort(ports, 139);
    bool computer = kinds.count("computer") ||
                    ((smbPort || hasPort(ports, 548)) && !kinds.count("printer") && !kinds.count("scanner"));
    if (computer) {
        kinds.insert("computer");
        if (smbPort && !hasSvc("smb")) addSvc("smb", hasPort(ports, 445) ? 445 : 139);
        if (hasPort(ports, 548) && !hasSvc("afp")) addSvc("afp", 548);
    } else if (hasPort(ports, 631) || hasPort(ports, 9100) || hasPort(ports, 515)) {
        kinds.insert("printer");
        if (hasPort(ports, 631) && !hasSvc("ipp") && !hasSvc("ipps")) addSvc("ipp", 631);
        if (hasPort(ports, 9100) && !hasSvc("raw")) addSvc("raw", 9100);
        if (hasPort(ports, 515) && !hasSvc("lpd")) addSvc("lpd", 515);
    }
    if (self && kinds.empty()) kinds.insert("computer");
    if (kinds.empty() && !(keepUnknown && (!ports.empty() || !name.empty() || !hostname.empty())))
        return {Device{}, false};

    Device d;
    d.ip = ip;
    d.hostname = hostname;
    d.workgroup = workgroup;
    d.model = model;
    d.self = self;
    for (auto k : kKindOrder)
        if (kinds.count(std::string(k))) d.kinds.emplace_back(k);
    if (!name.empty()) {
        d.name = name;
    } else if (!hostname.empty()) {
        std::string n = hostname;
        if (n.back() == '.') n.pop_back();
        if (n.size() >= 6 && n.ends_with(".local")) n.resize(n.size() - 6);
        d.name = n;
    } else {
        d.name = ip;
    }
    if (!os.empty())
        d.os = os;
    else if (kinds.count("computer") && !mdnsSMB && ((netbios && hasPort(ports, 445)) || wsdComputer))
        d.os = "windows";
    std::set<std::string> seen;
    for (Service s : svcs) {
        if (s.url.empty()) s.url = buildURL(ip, s);
        if (!seen.insert(s.type + "|" + std::to_string(s.port) + "|" + s.url).second) continue;
        d.services.push_back(std::move(s));
    }
    std::stable_sort(d.services.begin(), d.services.end(), [](const Service& a, const Service& b) {
        int ra = serviceRank(a.type), rb = serviceRank(b.type);
        if (ra != rb) return ra < rb;
        return a.port < b.port;
    });
    d.openPorts.assign(ports.begin(), ports.end());
    return {std::move(d), true};
}

int deviceRank(const Device& d) {
    auto has = [&d](std::string_view k) { return std::find(d.kinds.begin(), d.kinds.end(), k) != d.kinds.end(); };
    if (d.self) return 0;
    if (has("vandrel")) return 1;
    if (has("computer")) return 2;
    if (has("printer")) return 3;
    if (has("scanner")) return 4;
    return 5;
}

void sortDevices(std::vector<Device>& devs) {
    std::stable_sort(devs.begin(), devs.end(), [](const Device& a, const Device& b) {
        int ra = deviceRank(a), rb = deviceRank(b);
        if (ra != rb) return ra < rb;
        return ipLess(a.ip, b.ip);
    });
}

std::vector<Device> mergeFindingsOpt(const std::vector<Finding>& findings, const std::vector<IfaceNet>& nets,
                                     bool keepUnknown) {
    std::set<std::string> selfSet;
    for (const auto& n : nets) selfSet.insert(norm(n.net.ip));
    std::optional<std::string> primary;
    if (!nets.empty()) primary = norm(nets.front().net.ip);

    Links links(primary);
    if (primary)
        for (const auto& a : selfSet) links.link(*primary, a);
    // Nothing joins this computer on another host's word.
    for (const auto& f : findings)
        for (const auto& a : f.aliases)
            if (!a.empty() && a != f.ip && !selfSet.count(norm(f.ip)) && !selfSet.count(norm(a)))
                links.link(norm(f.ip), norm(a));

    std::map<std::string, DevAcc> accs;
    for (const auto& f : findings) {
        std::string addr;
        auto ip = parseIPv4OrMapped(f.ip);
        if (!ip) continue;
        if (usableIP(*ip))
            addr = ipv4Text(*ip);
        else if ((*ip >> 24) == 127 && primary)
            addr = *primary;  // a peer answering from this very computer
        else
            continue;
        std::string key = links.root(addr);
        auto [it, fresh] = accs.try_emplace(key);
        if (fresh) it->second.ip = key;
        it->second.absorb(f);
    }

    std::vector<Device> out;
    for (const auto& [key, acc] : accs) {
        bool self = selfSet.count(key) != 0;
        // A reply's sender is as easy to forge as any address in it: outside the local
        // networks nothing is listed, whoever said it.
        if (!self && !inNets(key, nets)) continue;
        auto [dev, keep] = acc.finish(self, keepUnknown);
        if (keep) out.push_back(std::move(dev));
    }
    sortDevices(out);
    if (out.size() > kMaxMergedDevices) out.resize(kMaxMergedDevices);
    return out;
}

}  // namespace vd::discovery
