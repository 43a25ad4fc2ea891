#pragma once
// The mDNS / DNS-SD browser: one-shot queries with unicast replies from every local
// address, follow-ups until each instance's host and port are known, findings at the end.

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dns.h"
#include "probe_run.h"

namespace vd::discovery {

struct MdnsSvc {
    std::array<std::string_view, 3> labels;
    std::string_view typ;   // Service type word; empty for none
    std::string_view kind;  // device kind it proves; empty for none
    int defPort;            // used when no SRV was heard
    int prio;               // priority of the instance name as a device name; 0 = never
    bool devInfo;           // also track <instance>._device-info._tcp.local
};

inline constexpr std::array<MdnsSvc, 12> kMdnsServices{{
    {{"_smb", "_tcp", "local"}, "smb", "computer", 445, 5, true},
    {{"_afpovertcp", "_tcp", "local"}, "afp", "computer", 548, 5, true},
    {{"_device-info", "_tcp", "local"}, "", "", 0, 5, false},
    {{"_companion-link", "_tcp", "local"}, "", "", 0, 5, true},
    {{"_ipp", "_tcp", "local"}, "ipp", "printer", 631, 4, false},
    {{"_ipps", "_tcp", "local"}, "ipps", "printer", 631, 4, false},
    {{"_printer", "_tcp", "local"}, "lpd", "printer", 515, 4, false},
    {{"_pdl-datastream", "_tcp", "local"}, "raw", "printer", 9100, 4, false},
    {{"_uscan", "_tcp", "local"}, "escl", "scanner", 80, 4, false},
    {{"_uscans", "_tcp", "local"}, "escls", "scanner", 443, 4, false},
    {{"_scanner", "_tcp", "local"}, "scanner", "scanner", 0, 4, false},
    {{"_http", "_tcp", "local"}, "http", "", 80, 0, false},
}};

inline constexpr IPv4 kMdnsGroup = 0xE00000FB;  // 224.0.0.251
inline constexpr std::uint16_t kMdnsPort = 5353;

// The row whose three labels name the given service type (by nameKey), or null.
const MdnsSvc* mdnsService(LabelSpan three);
// The _device-info row.
const MdnsSvc* deviceInfoService();

struct MdnsInst {
    const MdnsSvc* svc = nullptr;
    Labels labels;  // instance label + the three service labels
    IPv4 src = 0;   // source of the packet that first mentioned it
    bool hasSRV = false;
    Labels target;
    std::uint16_t port = 0;
    bool hasTXT = false;
    std::optional<std::map<std::string, std::string>> txt;
    std::optional<Clock::time_point> lastQ;
    int nQ = 0;
    bool isDevInfo() const { return svc == deviceInfoService(); }
};

struct MdnsHost {
    Labels labels;
    std::vector<IPv4> ips;      // at most 16, no repeats
    std::vector<IPv4> senders;  // who sent those address records, at most 16
    std::optional<Clock::time_point> lastQ;
    int nQ = 0;
};

class MdnsState {
public:
    static constexpr std::size_t kMaxInsts = 512;
    static constexpr std::size_t kMaxHosts = 512;
    static constexpr std::size_t kMaxHostIPs = 16;

    // ids draws message ids for follow-ups (randUint16 unless a test gives its own).
    explicit MdnsState(std::function<std::uint16_t()> ids = {});

    void handle(ByteView packet, IPv4 src);
    std::vector<Bytes> followUps(Clock::time_point now);
    std::vector<Finding> findings(const std::vector<IfaceNet>& nets);

    // Under the caller's hold of the lock (or from tests, before any reader runs).
    MdnsInst* inst(LabelSpan labels, IPv4 src);
    MdnsHost* host(LabelSpan labels);

    std::size_t instCount() const;
    std::size_t hostCount() const;
    const MdnsInst* findInst(const Labels& labels) const;
    const MdnsHost* findHost(const Labels& labels) const;

private:
    mutable std::mutex mu_;
    std::map<std::string, MdnsInst> insts_;
    std::map<std::string, MdnsHost> hosts_;
    std::function<std::uint16_t()> ids_;
};

// The chosen address and the aliases inside local networks. An address is taken only inside a
// local network (the sender's own address too: it is as easy to forge), and only when it is
// the sender's or itself sent the host's address records (never this computer's unless this
// computer sent it): one answer cannot place a device at, or fold into its own, an address
// that did not say so itself. None when no address passes.
std::pair<std::string, std::vector<std::string>> pickIP(const std::vector<IPv4>& addrs, IPv4 src,
                                                        const std::vector<IfaceNet>& nets,
                                                        const std::vector<IPv4>& senders = {});
bool looksLikeMac(std::string_view text);
std::string modelFromTXT(const std::optional<std::map<std::string, std::string>>& txt);

// The initial PTR queries, one message per table row, in table order.
std::vector<Bytes> mdnsInitialQueries(const std::function<std::uint16_t()>& ids);

// What the query loop needs from the world: the clock, waiting, and sending to the group.
class MdnsIo {
public:
    virtual ~MdnsIo() = default;
    virtual Clock::time_point now() = 0;
    // Waits until t; false once the run has ended.
    virtual bool sleepUntil(Clock::time_point t) = 0;
    // Sends one message to the group on every socket; errors are ignored.
    virtual void send(ByteView msg) = 0;
};

// The initial queries, their repeat and the follow-ups, until io says the run has ended.
void runMdnsQueries(MdnsIo& io, MdnsState& state, Clock::time_point deadline,
                    const std::function<std::uint16_t()>& ids = {});

// The mDNS prober of a run (see probe_run.h).
void discoverMDNS(const ProbeRun& run);

}  // namespace vd::discovery
