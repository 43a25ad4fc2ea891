#pragma once
// NetBIOS node status (NBSTAT, UDP 137): asks each address with an open SMB port for its
// computer name and workgroup, once with one retry, and hands the answers to the scan.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcast.h"
#include "probe_run.h"

namespace vd::discovery {

inline constexpr std::uint16_t kNetBIOSPort = 137;
inline constexpr std::size_t kNetBIOSMaxAddrs = 1024;
inline constexpr auto kNetBIOSTick = std::chrono::milliseconds(200);
inline constexpr auto kNetBIOSRetryAfter = std::chrono::milliseconds(600);
inline constexpr int kNetBIOSMaxTries = 2;

struct NbInfo {
    std::string name;
    std::string group;
    bool operator==(const NbInfo&) const = default;
};

struct NbStatus {
    std::string name;
    std::string group;
    bool ok = false;
};

Bytes nbstatRequest(std::uint16_t id);
NbStatus parseNBSTAT(ByteView pkt);
// 15 name bytes: trailing spaces and zero bytes dropped, UTF-8 or EUC-KR, cleaned, 64 chars.
std::string decodeNBName(ByteView name15);

// The prober's way to the world; a fake one in tests records sends on a fake clock.
class NbLink {
public:
    virtual ~NbLink() = default;
    virtual Clock::time_point now() = 0;
    virtual void send(IPv4 ip, ByteView data) = 0;
};

class NbProber {
public:
    NbProber(std::shared_ptr<NbLink> link, std::uint16_t id);
    ~NbProber();
    NbProber(const NbProber&) = delete;
    NbProber& operator=(const NbProber&) = delete;

    void query(IPv4 ip);
    void handle(ByteView pkt, IPv4 src);
    // One step of the retry ticker.
    void tick(Clock::time_point now);
    // Answered addresses so far.
    std::map<std::string, NbInfo> answered() const;
    // Waits for the reader and the ticker (they end with the run), then answered().
    std::map<std::string, NbInfo> results();

    // Set by startNetBIOS: the run's tasks and their socket.
    void startTasks(const ContextPtr& ctx, Socket sock, std::vector<IfaceNet> nets);

private:
    struct Query {
        IPv4 ip = 0;
        Clock::time_point sent;
        int tries = 0;
        bool got = false;
        NbInfo info;
    };
    std::shared_ptr<NbLink> link_;
    Bytes request_;
    ContextPtr ctx_;
    std::vector<IfaceNet> nets_;  // whose networks may answer
    mutable std::mutex mu_;
    std::map<std::string, Query> q_;
    Socket sock_;
    std::thread reader_, ticker_;
};

// Opens the socket and starts the reader and the retry ticker; null when no socket.
std::shared_ptr<NbProber> startNetBIOS(const ProbeRun& run);

// Null-safe forms for callers holding a prober that may be missing.
inline void nbQuery(const std::shared_ptr<NbProber>& p, IPv4 ip) {
    if (p) p->query(ip);
}
inline std::map<std::string, NbInfo> nbResults(const std::shared_ptr<NbProber>& p) {
    return p ? p->results() : std::map<std::string, NbInfo>{};
}

}  // namespace vd::discovery
