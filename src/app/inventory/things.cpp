// The inventory scan: the shared discovery result, the neighbour and routing tables, a probe
// of every address for admin pages and file sharing, classification, and the 60 s cache.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <re2/re2.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "config.h"
#include "discovery_cache.h"
#include "inventory.h"
#include "lan.h"
#include "log.h"
#include "process.h"
#include "server.h"
#include "text.h"

namespace vd::app {

namespace {

constexpr int kMainPorts[] = {80, 443, 8080, 8443};  // preference order of the main page
// The https port comes first, so a device that answers on both is shown by its 5001 address.
constexpr int kStoragePorts[] = {5001, 5000};
// Holds the ports of both lists above: probeCand looks them up in the set of open ports, so a port
// added to one of those lists has to be added here too or its page is not found by the probe.
const std::vector<int> kProbePorts = {80, 443, 8080, 5000, 5001, 8443};
constexpr int kSmbPort = 445;
// Not probed; it reaches a candidate through discovery's open ports and then counts as file
// sharing just like 445.
constexpr int kNetbiosPort = 139;
// Compared with lower-cased text, so new words must be lower case.
const std::vector<std::string_view> kStoragePageWords = {"synology", "diskstation", "dsm", "qnap", "nas"};
const std::vector<std::string_view> kReverseSuffixes = {".local", ".lan", ".home", ".localdomain"};
constexpr const char* kIpProgram = "ip";
constexpr const char* kArpProgram = "arp";

// The working record of one address during a scan.
struct Cand {
    NetThing t;
    std::vector<std::string> kinds;
    // Discovery and the probe both add to this set; being sorted and free of duplicates, it gives
    // NetThing::ports its ascending order.
    std::set<int> ports;
    std::vector<std::string> upnpTypes;
    // A UPnP description's manufacturer is often the author of the device's media server,
    // so it names the maker only when nothing else does.
    std::string upnpMaker, upnpModelName;
    std::string txtMaker;  // a maker an mDNS TXT record names
};

// In order of preference: the first key with a non-blank value sets txtMaker, and later ones do
// not replace it.
constexpr std::array<std::string_view, 3> kTxtMakerKeys = {"usb_MFG", "mfg", "manufacturer"};

// The model and maker once every source is in: the MAC registry's or the TXT's maker wins
// over the UPnP manufacturer, which then leaves the model too.
void chooseMaker(Cand& c) {
    // The registry's maker must be in t.vendor before this runs, since a filled vendor is left
    // alone here.
    if (c.t.vendor.empty()) c.t.vendor = c.txtMaker;
    if (c.upnpMaker.empty()) return;
    if (c.t.vendor.empty()) {
        c.t.vendor = c.upnpMaker;
        return;
    }
    // Reached when another source named the maker. With UPnP maker "M" and model name "X1", a
    // model of "M X1" becomes "X1"; a model worded in another way stays as it is.
    if (!c.upnpModelName.empty() && c.t.model == c.upnpMaker + " " + c.upnpModelName) c.t.model = c.upnpModelName;
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Gives the address in host byte order, so callers can mask it and compare it as a number. The
// copy is needed because inet_pton wants a terminated string.
bool isIPv4(std::string_view s, std::uint32_t* out = nullptr) {
    in_addr a{};
    std::string z(s);
    if (::inet_pton(AF_INET, z.c_str(), &a) != 1) return false;
    if (out) *out = ntohl(a.s_addr);
    return true;
}

bool isIP(std::string_view s) {
    std::string z(s);
    in6_addr a6{};
    return isIPv4(s) || ::inet_pton(AF_INET6, z.c_str(), &a6) == 1;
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
    // The threads finish in any order, hence the sort.
    std::sort(open.begin(), open.end());
    return open;
}

// Completes one candidate and writes to no other, so scanOnce can run it for many candidates at
// once without a lock. The functions in src are shared by those threads and must bear being called
// at the same time.
void probeCand(Cand& c, const ScanSources& src) {
    const std::string& ip = c.t.ip;
    // The reverse lookup depends on nothing the probes learn: it runs beside them, so a
    // silent name server costs its 1.5 s once rather than after the pages.
    std::future<std::string> reverse;
    // A name from discovery is kept; the lookup serves addresses without one.
    if (c.t.found.empty()) {
        // src is taken by reference. That holds even when a fetch below throws, because the
        // destructor of a future from std::async waits for its task.
        reverse = std::async(std::launch::async, [&src, ip] {
            return src.reverse ? src.reverse(ip) : reverseName(ip, kReverseLookupLimit);
        });
    }
    // Discovery has already proved file sharing when it reported 445 or 139, so the extra connect
    // is saved.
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
    // The first open port in preference order gives the main page, and the others are not fetched:
    // with 443 and 8080 open, the address is https on 443.
    for (int p : kMainPorts) {
        if (!open.count(p)) continue;
        c.t.adminUrl = addressFor(ip, p);
        auto [title, server] = fetch(c.t.adminUrl);
        c.t.title = title;
        hint = server;
        break;
    }
    // The storage page replaces the main page when its title is not empty and its title or server
    // text holds a storage word, or when there is no main page at all. With 80 open and a page
    // titled "My NAS" on 5001, adminUrl becomes the 5001 address; an untitled page there leaves
    // the one on port 80.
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
        // Added even when the main page stays, so classify still learns what the storage port
        // said.
        hint += " " + server + " " + title;
        break;
    }
    // The future is valid only if a lookup was started above; get() waits for its end.
    if (reverse.valid()) c.t.found = reverse.get();

    // Adds to the ports from discovery rather than replacing them, so those the probe does not try
    // are kept. The file-sharing test below needs the merged set.
    for (int p : open) c.ports.insert(p);
    if (c.ports.count(kSmbPort) || c.ports.count(kNetbiosPort)) c.t.smb = true;
    c.t.ports.assign(c.ports.begin(), c.ports.end());
    c.t.privateMac = isPrivateMAC(c.t.mac);
    // A locally administered address carries no registered maker, so it is not looked up. This has
    // to come before chooseMaker, which lets a vendor found here win.
    if (!c.t.mac.empty() && !c.t.privateMac) c.t.vendor = src.vendor ? src.vendor(c.t.mac) : macVendor(c.t.mac);
    chooseMaker(c);
    // Comes last, when title, ports, model and vendor are filled in.
    classify(c.t, c.kinds, hint, c.upnpTypes);
}

// Runs fn(i) for i in [0, n) on at most `limit` tasks at a time.
void forEachLimited(std::size_t n, int limit, const std::function<void(std::size_t)>& fn) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (;;) {
            // The atomic step hands out an index once, so no two workers get the same device.
            std::size_t i = next.fetch_add(1);
            if (i >= n) return;
            // An exception that left a thread's function would end the whole process.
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

}  // namespace

nlohmann::ordered_json thingJSON(const NetThing& t) {
    nlohmann::ordered_json j;
    j["key"] = t.key;
    j["ip"] = t.ip;
    j["mac"] = t.mac;
    j["name"] = t.name;
    j["found"] = t.found;
    j["nickname"] = t.nickname;
    j["kind"] = t.kind;
    j["label"] = t.label;
    j["model"] = t.model;
    j["title"] = t.title;
    j["adminUrl"] = t.adminUrl;
    j["ports"] = t.ports.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(t.ports);
    j["gateway"] = t.gateway;
    j["smb"] = t.smb;
    j["privateMac"] = t.privateMac;
    j["os"] = t.os;
    j["printerUri"] = t.printerUri;
    j["vendor"] = t.vendor;
    return j;
}

int kindRank(std::string_view kind) {
    static constexpr std::string_view order[] = {"router", "nas",    "printer", "scanner", "camera",
                                                 "tv",     "device", "phone",   "unknown"};
    // The bound is the number of entries in order and must change with it.
    for (int i = 0; i < 9; ++i)
        if (order[i] == kind) return i;
    return 0;  // a kind outside the list ranks with routers
}

namespace {

// The candidates discovery names, computers and this machine's own addresses included.
void addDiscovered(std::map<std::string, Cand>& cands, const std::vector<discovery::Device>& devices,
                   const std::set<std::string>& own) {
    for (const auto& d : devices) {
        // This machine gets no candidate, whether discovery marks the entry as itself or its
        // address is among the local ones. Computers do get one, because skipped can judge them
        // only after classify.
        if (d.self || own.count(d.ip)) continue;
        auto at = cands.find(d.ip);
        if (at == cands.end()) {
            at = cands.emplace(d.ip, Cand{}).first;
            at->second.t.ip = d.ip;
        }
        Cand& c = at->second;
        // If two entries share an address, the later one replaces kinds, model and os, while ports
        // and UPnP types add up and the printer address and makers keep their first value.
        c.kinds = d.kinds;
        // An address repeated as a name is no name; leaving found empty makes probeCand look one
        // up.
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
                // Maker and model name come from the same description, because chooseMaker joins
                // the two to recognise the model text.
                if (auto it = s.txt.find("manufacturer"); it != s.txt.end() && c.upnpMaker.empty()) {
                    c.upnpMaker = it->second;
                    if (auto m = s.txt.find("modelname"); m != s.txt.end()) c.upnpModelName = m->second;
                }
                // Keeps UPnP entries away from the loop below, which also looks for "manufacturer"
                // and would otherwise raise a UPnP manufacturer to a TXT maker.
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

// Valid only after classify has set the kind and the gateway is marked: a computer stays in the
// list when it turned out to be a nas or is the gateway.
bool skipped(const Cand& c) { return contains(c.kinds, "computer") && c.t.kind != "nas" && !c.t.gateway; }

void sortThings(std::vector<NetThing>& devices) {
    // Gateway first, then by kind, then by address.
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

ScanResult scanOnce(const ScanSources& src, bool force) {
    auto devices = src.discover ? src.discover(force) : std::vector<discovery::Device>{};
    std::string gw = src.gateway ? src.gateway() : defaultGateway();
    auto neigh = src.neighbours ? src.neighbours() : arpTable();
    auto nets = src.localNets ? src.localNets() : localNets();
    std::set<std::string> own = ownAddresses(nets);

    // Keyed by address, so what several sources say about one device meets in one record. Map
    // entries do not move on insertion, which keeps the references from cand and the pointers in
    // work good.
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
        // The neighbour table may hold addresses outside the local networks; those and this
        // machine's own do not become devices.
        if (own.count(ip) || !inLocalNets(ip, nets)) continue;
        cand(ip).t.mac = mac;
    }
    // The gateway gets a record even if neither discovery nor the neighbour table knows it.
    // Without the test for empty, a missing gateway would add a device with no address.
    if (!gw.empty() && !own.count(gw)) cand(gw).t.gateway = true;

    std::vector<Cand*> work;
    for (auto& [ip, c] : cands) work.push_back(&c);
    forEachLimited(work.size(), kProbeTasks, [&](std::size_t i) { probeCand(*work[i], src); });

    ScanResult out;
    out.gateway = gw;
    for (auto* c : work) {
        if (skipped(*c)) continue;
        // applyNames finds nicknames by this key. A MAC stays with the device when its address
        // changes; a private MAC may itself change, so the IP address is used instead.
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
    // Marks the gateway only if discovery has heard it; unlike scanOnce, no record is made for it.
    if (auto it = cands.find(out.gateway); it != cands.end() && !own.count(out.gateway)) it->second.t.gateway = true;
    for (auto& [ip, c] : cands) {
        chooseMaker(c);
        classify(c.t, c.kinds, "", c.upnpTypes);
        c.t.ports.assign(c.ports.begin(), c.ports.end());
        if (skipped(c)) continue;
        // The preview does not read the neighbour table, so no MAC is known and the address is the
        // key.
        c.t.key = c.t.ip;
        out.devices.push_back(std::move(c.t));
    }
    sortThings(out.devices);
    // Names are applied here because this list goes straight to the caller; scanOnce leaves that
    // to ThingsCache.
    out.devices = applyNames(out.devices);
    return out;
}

ScanSources realSources(DiscoveryCache& cache) {
    ScanSources src;
    // Holds the cache by reference, so it must outlive these sources. The members left empty stand
    // for the real ones.
    src.discover = [&cache](bool force) { return cache.get(force).devices; };
    return src;
}

ThingsCache::ThingsCache(ScanSources src, Now now, std::function<void()> scanned)
    : src_(std::move(src)),
      now_(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); })),
      scanned_(std::move(scanned)) {}

ScanResult ThingsCache::scanThings(bool force) {
    // Taken before mu_, and mu_ is free while scanOnce runs, so last() and scanning() answer
    // during a scan.
    std::lock_guard scan(scanMu_);
    {
        std::lock_guard lock(mu_);
        // A caller that waited for another scan finds its list here. An empty list does not count
        // as fresh, so the next call scans again.
        if (!force && !list_.empty() && now_() - at_ < kThingsFresh) return {applyNames(list_), gateway_};
    }
    auto t0 = std::chrono::steady_clock::now();
    // If this throws, no member has changed yet and the last list stays readable with its old
    // time.
    ScanResult r = scanOnce(src_, force);
    logf("네트워크 장치 검색: {0}개 ({1} ms)", r.devices.size(),
         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    std::lock_guard lock(mu_);
    ++scans_;
    list_ = r.devices;
    gateway_ = r.gateway;
    // Taken after the scan, so the 60 s count from its end and not from its start.
    at_ = now_();
    done_ = true;
    // list_ itself keeps no nicknames, so a renamed device shows its new name at the next read
    // without a scan.
    return {applyNames(list_), gateway_};
}

bool ThingsCache::startScan(bool force) {
    std::lock_guard lock(mu_);
    if (scanning_) return true;
    // Tests done_ and not the list, so here even an empty result is fresh for 60 s.
    if (!force && done_ && now_() - at_ < kThingsFresh) return false;
    // Set under the same lock as the test above, so two callers cannot both start a scan.
    scanning_ = true;
    // The old thread has left its scan already (scanning_ was false): joining it is short.
    bg_ = std::jthread([this, force] {
        try {
            scanThings(force);
        } catch (...) {
            // A failed scan leaves the last list; the next look starts another.
        }
        {
            // Reached after success and failure alike; if it stayed set, startScan would report a
            // running scan for good and never start another.
            std::lock_guard l(mu_);
            scanning_ = false;
        }
        // Called after scanning_ is cleared, so whoever is told finds the scan over.
        if (scanned_) scanned_();
    });
    return true;
}

bool ThingsCache::scanning() const {
    std::lock_guard lock(mu_);
    return scanning_;
}

std::optional<ScanResult> ThingsCache::last() const {
    std::lock_guard lock(mu_);
    if (!done_) return std::nullopt;
    return ScanResult{applyNames(list_), gateway_};
}

int ThingsCache::scans() const {
    std::lock_guard lock(mu_);
    return scans_;
}

std::vector<NetThing> applyNames(const std::vector<NetThing>& list, const std::map<std::string, std::string>& names) {
    std::vector<NetThing> out = list;
    for (auto& t : out) {
        auto it = names.find(t.key);
        t.nickname = it == names.end() ? "" : it->second;
        // Found names, titles and labels come from LAN hosts.
        for (std::string* n : {&t.found, &t.title, &t.label}) *n = stripInvisible(*n);
        // The first text that is not empty becomes the name: nickname, found name, page title,
        // label. The stripping comes first so that a text it empties is passed over. If all four
        // are empty, name keeps its value.
        for (const std::string* n : {&t.nickname, &t.found, &t.title, &t.label}) {
            if (!n->empty()) {
                t.name = *n;
                break;
            }
        }
    }
    return out;
}

std::vector<NetThing> applyNames(const std::vector<NetThing>& list) {
    return applyNames(list, configStore().get().deviceNames);
}

std::string parseDefaultGateway(std::string_view out) {
    std::istringstream in{std::string(out)};
    std::string w;
    while (in >> w)
        if (w == "via") return (in >> w) ? w : "";
    return "";
}

std::string defaultGateway() {
    auto r = runCmd(kIpCmdLimit, kIpProgram, {"-4", "route", "show", "default"});
    if (!r.ok()) return "";
    return parseDefaultGateway(r.out);
}

std::map<std::string, std::string> parseNeighbourTable(std::string_view table) {
    std::map<std::string, std::string> m;
    for (const auto& line : splitLines(table)) {
        std::istringstream in(line);
        std::vector<std::string> f;
        std::string w;
        while (in >> w) f.push_back(w);
        // Field 2 holds the flags, where 0x0 marks an entry not resolved, and field 3 the MAC. The
        // heading line goes too: its fourth word is "type", which normMAC turns into "".
        if (f.size() < 4 || f[2] == "0x0") continue;
        std::string mac = normMAC(f[3]);
        if (!mac.empty()) m[f[0]] = mac;
    }
    return m;
}

std::map<std::string, std::string> parseArpOutput(std::string_view out) {
    static const RE2 re(R"re(\((\d+\.\d+\.\d+\.\d+)\) at ([0-9a-fA-F:]+))re");
    std::map<std::string, std::string> m;
    for (const auto& line : splitLines(out)) {
        std::string ip, mac;
        if (!RE2::PartialMatch(line, re, &ip, &mac)) continue;
        mac = normMAC(mac);
        if (!mac.empty()) m[ip] = mac;
    }
    return m;
}

std::map<std::string, std::string> arpTable() {
    // A table that can be read settles it, even an empty one; the program is run only when the
    // file cannot be read.
    if (auto table = readFileText(kNeighbourTable)) return parseNeighbourTable(*table);
    auto r = runCmd(kArpCmdLimit, kArpProgram, {"-an"});
    return parseArpOutput(r.out);
}

// Brings the usual spellings to one form, so the result can serve as a key: "0-1A-2B-3C-4D-5E"
// becomes "00:1a:2b:3c:4d:5e". Anything without six parts of one or two characters gives "".
std::string normMAC(std::string_view text) {
    std::string lower = toLowerAscii(text);
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : lower) {
        if (ch == ':' || ch == '-') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    if (parts.size() != 6) return "";
    std::string mac;
    for (auto& p : parts) {
        if (p.size() == 1) p = "0" + p;
        if (p.size() != 2) return "";
        if (!mac.empty()) mac += ':';
        mac += p;
    }
    // Broadcast, all-zero and multicast addresses do not stand for a single device.
    if (mac == "ff:ff:ff:ff:ff:ff" || mac == "00:00:00:00:00:00" || mac.starts_with("01:00:5e") ||
        mac.starts_with("33:33"))
        return "";
    return mac;
}

bool isPrivateMAC(std::string_view mac) {
    if (mac.size() < 2) return false;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int hi = hex(mac[0]), lo = hex(mac[1]);
    if (hi < 0 || lo < 0) return false;
    // Bit 2 of the first byte marks a locally administered address: 0xda & 2 is 2, so "da:..." is
    // private, while 0x00 & 2 is 0, so "00:1a:..." is not.
    return ((hi * 16 + lo) & 2) != 0;
}

bool inLocalNets(std::string_view ip, const std::vector<discovery::LocalNet>& nets) {
    std::uint32_t a = 0;
    if (!isIPv4(ip, &a)) {
        // IPv4 written in IPv6 form (::ffff:a.b.c.d) qualifies as its IPv4 address.
        in6_addr a6{};
        std::string z(ip);
        if (::inet_pton(AF_INET6, z.c_str(), &a6) != 1) return false;
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(a6.s6_addr, mapped, 12) != 0) return false;
        a = (std::uint32_t(a6.s6_addr[12]) << 24) | (std::uint32_t(a6.s6_addr[13]) << 16) |
            (std::uint32_t(a6.s6_addr[14]) << 8) | a6.s6_addr[15];
    }
    for (const auto& n : nets) {
        std::uint32_t base = 0;
        if (!isIPv4(n.ip, &base) || n.mask < 0 || n.mask > 32) continue;
        std::uint32_t m = n.mask == 0 ? 0 : ~std::uint32_t(0) << (32 - n.mask);
        if ((a & m) != (base & m)) continue;
        std::uint32_t network = base & m, broadcast = network | ~m;
        // The first network that contains the address decides; later ones are not tried.
        return a != network && a != broadcast;
    }
    return false;
}

bool ipLess(std::string_view a, std::string_view b) {
    std::uint32_t x = 0, y = 0;
    if (isIPv4(a, &x) && isIPv4(b, &y)) return x < y;
    return a < b;
}

std::string cleanReverseName(std::string name) {
    // The final dot of a full DNS name has to go first, or no suffix would match.
    if (!name.empty() && name.back() == '.') name.pop_back();
    for (auto suf : kReverseSuffixes) {
        // The loop goes on after a match, so "printer.home.local" loses .local and then .home. The
        // size test keeps a name that is nothing but a suffix from becoming empty.
        if (name.size() > suf.size() && toLowerAscii(name).ends_with(suf)) name.resize(name.size() - suf.size());
    }
    if (isIP(name)) return "";
    return name;
}

std::string reverseName(const std::string& ip, std::chrono::milliseconds limit) {
    // The resolver's own time-outs are far longer than ours: the lookup runs on a task of its
    // own that owns its state and is left to finish by itself when we stop waiting.
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::string name;
    };
    sockaddr_storage ss{};
    socklen_t len = 0;
    std::uint32_t v4 = 0;
    if (isIPv4(ip, &v4)) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
        sa->sin_family = AF_INET;
        sa->sin_addr.s_addr = htonl(v4);
        len = sizeof(sockaddr_in);
    } else {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
        sa->sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, ip.c_str(), &sa->sin6_addr) != 1) return "";
        len = sizeof(sockaddr_in6);
    }
    // Shared by the waiter and the lookup thread; whichever lets go last frees it, so a late
    // answer still has somewhere to write.
    auto st = std::make_shared<State>();
    // Address and length are copied, because this function may have returned before the lookup
    // reads them.
    std::thread([st, ss, len] {
        char host[NI_MAXHOST] = {};
        // NI_NAMEREQD makes an address without a name an error instead of returning the address as
        // text.
        int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&ss), len, host, sizeof host, nullptr, 0, NI_NAMEREQD);
        std::lock_guard lock(st->mu);
        st->done = true;
        if (rc == 0) st->name = host;
        st->cv.notify_all();
    }).detach();
    std::unique_lock lock(st->mu);
    // The condition also covers a lookup that finished before the wait began.
    if (!st->cv.wait_for(lock, limit, [&] { return st->done; })) return "";
    return cleanReverseName(st->name);
}

void apiThings(Server&, ThingsCache& things, DiscoveryCache* discovery, const Request& r, Response& w) {
    bool force = r.query("refresh") == "1";
    nlohmann::ordered_json j;
    ScanResult res;
    if (r.query("live") == "1" && discovery) {
        // A screen that follows the scan: never waits, shows what discovery heard so far.
        bool running = things.startScan(force);
        auto l = discovery->live();
        auto done = things.last();
        // With no finished list yet, the reply is a preview marked as running even if the scan has
        // already ended, so the screen knows to look again.
        if (running || !done) {
            if (l.devices) res = previewThings(*l.devices, ScanSources{});
            running = true;
        } else {
            res = std::move(*done);
        }
        j["running"] = running;
        // Discovery can be over while the probes still run; running is then true and endsAt 0.
        j["endsAt"] = running && l.running
                          ? std::chrono::duration_cast<std::chrono::milliseconds>(l.endsAt.time_since_epoch()).count()
                          : 0;
    } else {
        res = things.scanThings(force);
    }
    // Set explicitly so that an empty inventory is sent as [] and not as null.
    j["devices"] = nlohmann::ordered_json::array();
    for (const auto& t : res.devices) j["devices"].push_back(thingJSON(t));
    j["gateway"] = res.gateway;
    writeJSON(w, j);
}

}  // namespace vd::app
