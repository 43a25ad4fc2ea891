// Hearing mDNS announcements and goodbyes between runs: one socket on the mDNS port, in the
// group on every local network, calling back for every response another host sends.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "discovery.h"
#include "mcast.h"
#include "netinfo.h"

namespace vd::discovery {

namespace {

constexpr std::uint16_t kMdnsPort = 5353;
constexpr IPv4 kMdnsGroup = 0xE00000FB;  // 224.0.0.251
constexpr std::uint8_t kResponseBit = 0x80;

class Watch : public AnnounceWatch {
public:
    Watch(Socket sock, std::vector<IfaceNet> nets, std::function<void()> onChange)
        : ctx_(Context::background()), sock_(std::move(sock)), nets_(std::move(nets)), onChange_(std::move(onChange)) {
        reader_ = std::jthread([this] {
            readPackets(*ctx_, sock_.fd(), [this](ByteView data, IPv4 src) {
                // A response (not a query) with at least one answer, from someone else.
                if (data.size() < 12 || !(data[2] & kResponseBit) || (data[6] == 0 && data[7] == 0)) return;
                for (const auto& n : nets_)
                    if (n.ip == src) return;
                onChange_();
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
    std::function<void()> onChange_;
    std::jthread reader_;
};

}  // namespace

std::unique_ptr<AnnounceWatch> startAnnounceWatch(std::function<void()> onChange) {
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
