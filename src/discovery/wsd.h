#pragma once
// WS-Discovery (April 2005, SOAP 1.2 over UDP): Probe from every multicast-capable local
// address, ProbeMatch / ResolveMatch answers, and one WS-Transfer Get of each device's
// metadata for its names. Devices that answer without metadata addresses are resolved once.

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

inline constexpr IPv4 kWSDGroup = 0xEFFFFFFA;  // 239.255.255.250
inline constexpr std::uint16_t kWSDPort = 3702;
inline constexpr std::size_t kWSDMaxDevices = 256;
inline constexpr std::size_t kWSDFetchSlots = 8;
inline constexpr auto kWSDRepeat = std::chrono::milliseconds(600);
inline constexpr auto kWSDFetchMargin = std::chrono::milliseconds(80);
inline constexpr auto kWSDMinBudget = std::chrono::milliseconds(150);
inline constexpr auto kWSDMaxFetch = std::chrono::milliseconds(1500);
inline constexpr auto kWSDConnectLimit = std::chrono::milliseconds(800);
inline constexpr std::size_t kWSDMaxBody = 262144;

struct WsdMatch {
    std::string address;              // endpoint reference
    std::string types;                // trimmed
    std::vector<std::string> xaddrs;  // metadata addresses
};

struct WsdMeta {
    std::string friendlyName, modelName, manufacturer, computer;
};

struct WsdKinds {
    bool computer = false, printer = false, scanner = false;
};

std::string xmlEscape(std::string_view s);
std::string wsdProbe(std::string_view messageID, std::string_view types);
// The Resolve for one endpoint reference, in the same form as the Probe.
std::string wsdResolve(std::string_view messageID, std::string_view endpoint);
std::string wsdGetMsg(std::string_view to, std::string_view messageID, std::string_view client);

std::vector<WsdMatch> parseProbeMatches(std::string_view packet);
WsdMeta parseWSDMetadata(std::string_view body);
WsdKinds wsdKinds(std::string_view types);
std::string pickXAddr(const std::vector<std::string>& addrs, std::string_view source);
bool wsdFetchable(std::string_view addr, std::string_view source, const std::vector<IfaceNet>& nets);
int urlPort(std::string_view url);
std::pair<std::string, std::string> splitWSDComputer(std::string_view text);

// The client's way to the world (see McastLink; sends go to 239.255.255.250:3702) and HTTP.
class WsdLink : public McastLink {
public:
    // POST with a time limit; nullopt on any transport error or when the run ends.
    virtual std::optional<HttpAnswer> post(const std::string& url, const std::string& body,
                                           Clock::duration timeout) = 0;
};

class WsdClient {
public:
    WsdClient(std::shared_ptr<WsdLink> link, std::size_t sockets, Clock::time_point deadline,
              std::vector<IfaceNet> nets, std::string clientAddr);
    // Probes at once and again 600 ms later, then waits for the end of the run.
    void run();
    // One datagram received on socket sock.
    void handle(std::size_t sock, std::string_view packet, IPv4 src);
    // One finding per device that declared a known type.
    std::vector<Finding> findings();

    struct FetchJob {
        std::string ip, xaddr, epr;
    };
    void fetch(const FetchJob& job);

private:
    struct Dev {
        std::string ip, epr, xaddr;
        WsdKinds kinds;
        WsdMeta meta;
        bool fetching = false;
        bool resolved = false;  // a Resolve was sent for it
    };
    bool budgetLeft(Clock::time_point now) const;

    std::shared_ptr<WsdLink> link_;
    std::size_t sockets_;
    Clock::time_point deadline_;
    std::vector<IfaceNet> nets_;
    std::string client_;
    std::mutex mu_;
    std::map<std::string, Dev> devs_;
    FetchSlots slots_{kWSDFetchSlots};
};

void discoverWSD(const ProbeRun& run);

}  // namespace vd::discovery
