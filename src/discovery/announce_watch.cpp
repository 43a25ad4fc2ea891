// Hearing mDNS announcements and goodbyes between runs: one socket on the mDNS port, in the
// group on every local network, calling back for every response another host sends.

#include "announce_watch.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "discovery.h"
#include "dns.h"
#include "mcast.h"
#include "mdns.h"
#include "netinfo.h"

namespace vd::discovery {

namespace {

// What the first seconds bring is what the screen's own run finds: heard, not told.
constexpr auto kSeed = std::chrono::seconds(2);

}  // namespace

AnnounceMemory::What AnnounceMemory::heard(ByteView packet, IPv4 src, Clock::time_point now) {
    auto parsed = parseDNS(packet);
    if (!parsed.msg || !parsed.msg->isResponse()) return Nothing;
    const DnsMsg& m = *parsed.msg;
    What change = Nothing;
    for (const auto& rr : m.rrs) {
        // Services come and go by their PTR records; an address alone says nothing new.
        if (rr.typ != kTypePTR) continue;
        std::string key;
        for (auto l : m.at(rr.name)) key.append(l).push_back('.');
        key.push_back('>');
        for (auto l : m.at(rr.target)) key.append(l).push_back('.');
        auto it = known_.find(key);
        if (rr.ttl == 0) {
            if (it == known_.end() || it->second != src) continue;
            known_.erase(it);
            change = Goodbye;
        } else if (it == known_.end()) {
            // Past the cap a service is not remembered, and so not news either: a host that
            // invents services cannot make every packet a change.
            if (known_.size() >= kMaxKnown) continue;
            known_.emplace(key, src);
            if (now - started_ >= kSeed && change == Nothing) change = New;
        }
    }
    return change;
}

namespace {

class Watch : public AnnounceWatch {
public:
    Watch(Socket sock, std::vector<IfaceNet> nets, std::function<void(bool)> onChange)
        : ctx_(Context::background()), sock_(std::move(sock)), nets_(std::move(nets)), onChange_(std::move(onChange)) {
        reader_ = std::jthread([this] {
            AnnounceMemory memory(Clock::now());
            readPackets(*ctx_, sock_.fd(), nets_, [this, &memory](ByteView data, IPv4 src) {
                for (const auto& n : nets_)
                    if (n.ip == src) return;
                auto what = memory.heard(data, src, Clock::now());
                if (what != AnnounceMemory::Nothing) onChange_(what == AnnounceMemory::Goodbye);
            });
        });
    }
    ~Watch() override { stop(); }
    void stop() override {
        ctx_->cancel();
        if (reader_.joinable()) reader_.join();
        sock_.close();
    }

private:
    ContextPtr ctx_;
    Socket sock_;
    std::vector<IfaceNet> nets_;
    std::function<void(bool)> onChange_;
    std::jthread reader_;
};

}  // namespace

std::unique_ptr<AnnounceWatch> startAnnounceWatch(std::function<void(bool)> onChange) {
    auto nets = localIfaceNets();
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    Socket sock(fd);
    int on = 1;
    // The system's own responder (avahi) holds the port too.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kMdnsPort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return nullptr;
    bool joined = false;
    for (const auto& n : nets) {
        if (!n.iface.has(Iface::Multicast) || n.iface.has(Iface::PointToPoint) || !n.net.isPrivate) continue;
        ip_mreqn m{};
        m.imr_multiaddr.s_addr = htonl(kMdnsGroup);
        m.imr_address.s_addr = htonl(n.ip);
        m.imr_ifindex = n.iface.index;
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) joined = true;
    }
    if (!joined) return nullptr;
    return std::make_unique<Watch>(std::move(sock), std::move(nets), std::move(onChange));
}

}  // namespace vd::discovery
