#pragma once
// The device inventory: every device on the local networks that is not a computer, with its
// kind, name, admin page and MAC address; the web-page probes and keyword rules that classify
// it; and the actions on a device (open its page, test it, wake it, name it). Handlers are
// free functions so tests call them without HTTP.

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "answers.h"
#include "discovery.h"
#include "discovery_cache.h"
#include "error.h"
#include "services.h"

namespace vd::app {

inline constexpr std::chrono::seconds kThingsFresh{60};
inline constexpr int kProbeTasks = 32;
inline constexpr std::chrono::milliseconds kProbeConnectLimit{600};
inline constexpr std::chrono::milliseconds kReverseLookupLimit{1500};
inline constexpr std::chrono::seconds kIpCmdLimit{5};
inline constexpr std::chrono::seconds kArpCmdLimit{10};
inline constexpr std::chrono::milliseconds kPingConnectLimit{2000};
inline constexpr std::chrono::milliseconds kWebPageLimit{3000};
inline constexpr std::size_t kWebBodyLimit = 65536;
inline constexpr int kWebRedirects = 2;
inline constexpr int kWebInfoFetches = 4;
inline constexpr std::size_t kTitleLimit = 80;     // code points
inline constexpr std::size_t kNicknameLimit = 40;  // code points
inline constexpr const char* kNeighbourTable = "/proc/net/arp";
inline constexpr const char* kOuiRegistry = "/usr/share/ieee-data/oui.csv";

// One device of the inventory; JSON members in this order, every one always present
// ("vendor" is the maker named by the MAC's first three bytes, "" when unknown).
struct NetThing {
    std::string key;
    std::string ip;
    std::string mac;
    std::string name;
    std::string found;
    std::string nickname;
    std::string kind;
    std::string label;
    std::string model;
    std::string title;
    std::string adminUrl;
    std::vector<int> ports;  // ascending; sent as null when empty
    bool gateway = false;
    bool smb = false;
    bool privateMac = false;
    std::string os;
    std::string printerUri;
    std::string vendor;
    bool operator==(const NetThing&) const = default;
};

nlohmann::ordered_json thingJSON(const NetThing& t);

// ---- The scan ----------------------------------------------------------------------

// What one scan reads from the outside world; each member replaceable by tests (an empty
// function means the real source).
struct ScanSources {
    std::function<std::vector<discovery::Device>(bool force)> discover;
    std::function<std::string()> gateway;
    std::function<std::map<std::string, std::string>()> neighbours;
    std::function<std::vector<discovery::LocalNet>()> localNets;
    std::function<bool(const std::string& ip, int port)> probe;
    std::function<std::pair<std::string, std::string>(const std::string& url)> web;  // title, server text
    std::function<std::string(const std::string& ip)> reverse;                       // first name, "" when none
    std::function<std::string(const std::string& mac)> vendor;
};

struct ScanResult {
    std::vector<NetThing> devices;
    std::string gateway;
};

// The inventory cache of the server: the last list (names not applied), its gateway and time.
class ThingsCache {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    // scanned is told when a scan started by startScan is over and its list is readable (an open
    // screen shows the finished list at once instead of at its next look).
    explicit ThingsCache(ScanSources src = {}, Now now = {}, std::function<void()> scanned = {});
    // Held for the whole scan, so scans never overlap; a caller during a scan waits and
    // then takes the new list (a forced one scans again).
    ScanResult scanThings(bool force);
    // Never waits: starts a scan on the cache's own thread unless one runs or the list is
    // fresh (forced: always). True when a scan is going on afterwards.
    bool startScan(bool force);
    bool scanning() const;
    // The last list with names applied, without waiting; none before the first scan.
    std::optional<ScanResult> last() const;
    int scans() const;  // how many scans ran (for tests)

private:
    ScanSources src_;
    Now now_;
    std::function<void()> scanned_;
    std::mutex scanMu_;  // held for a whole scan
    mutable std::mutex mu_;
    std::vector<NetThing> list_;
    std::string gateway_;
    std::chrono::steady_clock::time_point at_{};
    bool done_ = false;
    bool scanning_ = false;
    int scans_ = 0;
    std::jthread bg_;  // last: joined before the rest goes
};

// What the scan will show, from the discovery heard so far alone (no probes): the devices
// that are not computers, classified by what discovery said, sorted as the final list.
ScanResult previewThings(const std::vector<discovery::Device>& devices, const ScanSources& src);

// One whole scan without any cache: the steps of the inventory.
ScanResult scanOnce(const ScanSources& src, bool force);
// The real sources, the discovery through the shared cache.
ScanSources realSources(DiscoveryCache& cache);

// Nicknames from the settings applied to a copy of the list.
std::vector<NetThing> applyNames(const std::vector<NetThing>& list);
std::vector<NetThing> applyNames(const std::vector<NetThing>& list, const std::map<std::string, std::string>& names);

std::string defaultGateway();
std::string parseDefaultGateway(std::string_view ipRouteOutput);
std::map<std::string, std::string> arpTable();
std::map<std::string, std::string> parseNeighbourTable(std::string_view procNetArp);
std::map<std::string, std::string> parseArpOutput(std::string_view arpAn);
std::string normMAC(std::string_view text);
bool isPrivateMAC(std::string_view mac);
bool inLocalNets(std::string_view ip, const std::vector<discovery::LocalNet>& nets);
bool ipLess(std::string_view a, std::string_view b);
// Reverse name of an address within the time-out, with the home-network suffixes dropped;
// "" when none or when the name is itself an address.
std::string reverseName(const std::string& ip, std::chrono::milliseconds limit);
std::string cleanReverseName(std::string name);
int kindRank(std::string_view kind);

// ---- Web pages and classification --------------------------------------------------

bool tcpProbe(std::string_view host, int port, std::chrono::milliseconds limit);

struct WebPage {
    std::string title;
    std::string server;
    std::string redirect;
};
// One fetch (its own HTTP redirects included).
WebPage webPage(const std::string& url);
// Fetches following page redirects (meta refresh, script) on the same host and port.
std::pair<std::string, std::string> webInfo(const std::string& url);
// The parts of a fetched page: title, redirect target; body as received.
WebPage readPage(std::string_view body, std::string server);
std::string pageTitle(std::string_view decodedBody);
std::string decodeBody(std::string_view bytes);
std::string decodeEntities(std::string_view s);
std::string serverText(std::string_view serverHeader, std::string_view wwwAuthenticate);
// The target of a page redirect resolved against base when both parse and host and port
// agree; "" otherwise.
std::string sameHostTarget(const std::string& base, const std::string& target);

// upnpTypes: the UPnP device types announced by the address, in the order found.
void classify(NetThing& t, const std::vector<std::string>& kinds, std::string_view hint,
              const std::vector<std::string>& upnpTypes = {});
// The kind a UPnP device type stands for ("router", "tv", "printer"); "" for any other.
std::string upnpKind(std::string_view deviceType);
std::string kindLabel(std::string_view kind, bool gateway);
std::string routerName(std::string_view title);
bool hasAny(std::string_view text, const std::vector<std::string_view>& words);

// The maker registered for the MAC's first three bytes; "" for an unknown or locally
// administered address, or when the registry is not installed. Tests name another registry
// file; it is read at the first lookup that names it.
std::string macVendor(std::string_view mac, const std::string& registry = kOuiRegistry);
// Parses the registry's CSV text (tests feed fixtures); key: six upper-case hex digits.
std::map<std::string, std::string> parseOuiRegistry(std::string_view csv);

// ---- Actions -----------------------------------------------------------------------

bool privateHost(std::string_view host);
// The URL as it will be opened, or nullopt when it is not an http(s) address of a device on
// the local network.
std::optional<std::string> openableURL(std::string_view url);
std::optional<std::array<unsigned char, 6>> parseHardwareAddr(std::string_view text);
std::string wakePacket(const std::array<unsigned char, 6>& mac);
// The destinations of a wake packet, in sending order.
std::vector<std::string> wakeTargets(const std::vector<discovery::LocalNet>& nets);
Status wakeOnLAN(std::string_view mac);
bool systemPing(const std::string& ip);

// With live=1 never waits: the finished list, or during a scan (started when needed) what
// discovery has heard so far with "running" and the run's end.
void apiThings(Server&, ThingsCache&, DiscoveryCache*, const Request&, Response&);
void apiThingOpen(Server&, const Request&, Response&);
void apiThingPing(Server&, const Request&, Response&);
void apiThingWake(Server&, const Request&, Response&);
void apiThingName(Server&, const Request&, Response&);

void registerInventoryRoutes(Server& s, AppServices& a);

}  // namespace vd::app
