#pragma once
// SSDP / UPnP: M-SEARCH to 239.255.255.250:1900 from every multicast-capable local address,
// the unicast answers' LOCATION read, and each device description fetched once (the same
// rules as WS-Discovery's metadata: plain HTTP, 8 at a time, within the run's budget, a size
// cap, no proxy, no redirects) for the device's friendly name, maker, model and type.
//
// What a run reports, per answering address (a finding with fromReply set):
//   name   friendlyName of the first description that has one, priority 1 (below every
//          other source; a UPnP name is often generic, "MiniDLNA" or "Router")
//   model  modelName, preceded by manufacturer unless it already holds it, priority 1
//   services: one "upnp" service per description address (at most 4), with
//          Name = friendlyName, Port = the address's port, URL = the description address,
//          TXT "devicetype" (the root device's type URN, e.g.
//          urn:schemas-upnp-org:device:MediaRenderer:1), "manufacturer", "modelname",
//          "friendlyname" (each only when known)
// No kinds are claimed: what the device is stays with the other sources and the inventory.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http_fetch.h"
#include "mcast_client.h"
#include "probe_run.h"

namespace vd::discovery {

inline constexpr IPv4 kSSDPGroup = 0xEFFFFFFA;  // 239.255.255.250
inline constexpr std::uint16_t kSSDPPort = 1900;
inline constexpr int kSSDPTTL = 2;
inline constexpr std::size_t kSSDPMaxDevices = 256;
inline constexpr std::size_t kSSDPMaxLocations = 4;  // description addresses per device
inline constexpr std::size_t kSSDPMaxLocationLength = 1024;
inline constexpr std::size_t kSSDPFetchSlots = 8;
inline constexpr auto kSSDPRepeat = std::chrono::milliseconds(600);
inline constexpr auto kSSDPFetchMargin = std::chrono::milliseconds(80);
inline constexpr auto kSSDPMinBudget = std::chrono::milliseconds(150);
inline constexpr auto kSSDPMaxFetch = std::chrono::milliseconds(1500);
inline constexpr auto kSSDPConnectLimit = std::chrono::milliseconds(800);
inline constexpr std::size_t kSSDPMaxBody = 262144;
inline constexpr std::string_view kUPnPService = "upnp";

// The search request: every device and service (ssdp:all), answers within 1 s (MX).
std::string ssdpSearch();

struct SsdpReply {
    std::string location, st, usn, server;
};
// A unicast search answer ("HTTP/1.x 200" and headers); nullopt for anything else or
// without a LOCATION.
std::optional<SsdpReply> parseSSDPReply(std::string_view packet);

struct UpnpDesc {
    std::string deviceType, friendlyName, manufacturer, modelName;
    bool operator==(const UpnpDesc&) const = default;
};
// The root device's fields; a field the root lacks is taken from the first embedded
// device that has it. Values cleaned, at most 128 characters.
UpnpDesc parseUPnPDescription(std::string_view body);
// Fetched only over plain HTTP from the answering address itself.
bool upnpFetchable(std::string_view location, IPv4 src);
// manufacturer + " " + model unless the model already names the manufacturer.
std::string upnpModel(const UpnpDesc& d);
// A friendly name as people write it: "[LG] webOS TV 43UN7300" -> "LG webOS TV 43UN7300".
std::string upnpFriendlyName(std::string_view name);

// The prober's way to the world (see McastLink) and HTTP GET with a time limit.
class SsdpLink : public McastLink {
public:
    virtual std::optional<HttpAnswer> get(const std::string& url, Clock::duration timeout) = 0;
};

class SsdpClient {
public:
    SsdpClient(std::shared_ptr<SsdpLink> link, std::size_t sockets, Clock::time_point deadline);
    // Searches at once and again 600 ms later, then waits for the end of the run.
    void run();
    void handle(std::size_t sock, std::string_view packet, IPv4 src);
    std::vector<Finding> findings();
    void fetch(const std::string& ip, const std::string& url);

private:
    struct Loc {
        std::string url;
        std::optional<UpnpDesc> desc;
    };
    struct Dev {
        std::vector<Loc> locs;
    };
    bool budgetLeft(Clock::time_point now) const;

    std::shared_ptr<SsdpLink> link_;
    std::size_t sockets_;
    Clock::time_point deadline_;
    std::mutex mu_;
    std::map<std::string, Dev> devs_;
    FetchSlots slots_{kSSDPFetchSlots};
};

void discoverSSDP(const ProbeRun& run);

}  // namespace vd::discovery
