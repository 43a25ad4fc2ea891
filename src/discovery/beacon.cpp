#include "beacon.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "text.h"
#include "textutil.h"
#include "unicode.h"

namespace vd::discovery {

namespace {

constexpr IPv4 kLimitedBroadcast = 0xFFFFFFFF;
constexpr int kNameLimit = 128;  // characters of a peer's name
constexpr int kWordLimit = 32;   // of its OS and version

std::string normaliseOS(const std::string& os) {
    std::string l = toLowerAscii(os);
    if (l == "mac" || l == "osx" || l == "macos" || l == "darwin" || l == "mac os x") return "macos";
    if (l == "win" || l == "windows") return "windows";
    if (l == "linux") return "linux";
    return os;
}

// A string member: absent is empty, any other JSON type rejects the reply.
bool stringMember(const nlohmann::json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

class SocketLink : public BeaconLink {
public:
    SocketLink(ContextPtr ctx, int fd) : ctx_(std::move(ctx)), fd_(fd) {}
    Clock::time_point now() override { return Clock::now(); }
    bool sleepUntil(Clock::time_point t) override { return ctx_->sleepFor(t - Clock::now()); }
    void send(const UdpDest& to, ByteView data) override { sendTo(fd_, to.ip, to.port, data); }

private:
    ContextPtr ctx_;
    int fd_;
};

}  // namespace

std::vector<UdpDest> beaconTargets(const std::vector<IfaceNet>& nets, int port) {
    std::vector<UdpDest> out;
    std::set<IPv4> seen;
    auto add = [&](IPv4 ip) {
        if (seen.insert(ip).second) out.push_back(UdpDest{ip, static_cast<std::uint16_t>(port)});
    };
    add(kLimitedBroadcast);
    for (const auto& n : nets) {
        if (n.iface.has(Iface::Broadcast) && !n.iface.has(Iface::PointToPoint) && n.net.mask <= 30) add(n.ip | ~n.mask);
    }
    for (const auto& n : nets) add(n.ip);
    return out;
}

std::optional<Info> parseInfo(ByteView pkt) {
    if (pkt.empty() || pkt.size() > kBeaconMaxReply) return std::nullopt;
    std::string text(pkt.begin(), pkt.end());
    // A name in some legacy encoding costs its odd bytes (U+FFFD), not the whole reply; the
    // JSON structure itself is ASCII and stays as it is.
    if (!validUTF8(text)) text = cleanText(text, 0);
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    Info info;
    if (!stringMember(j, "app", info.app) || !stringMember(j, "name", info.name) || !stringMember(j, "os", info.os) ||
        !stringMember(j, "version", info.version))
        return std::nullopt;
    if (auto it = j.find("port"); it != j.end() && !it->is_null()) {
        // A port must be a whole number; out of range it becomes 0.
        if (it->is_number_integer()) {
            auto v = it->is_number_unsigned()
                         ? static_cast<long long>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1u << 20))
                         : it->get<long long>();
            info.port = v >= 0 && v <= 65535 ? static_cast<int>(v) : 0;
        } else {
            return std::nullopt;
        }
    }
    if (info.app != "vandrel") return std::nullopt;
    info.name = cleanText(info.name, kNameLimit);
    info.os = normaliseOS(cleanText(info.os, kWordLimit));
    info.version = cleanText(info.version, kWordLimit);
    return info;
}

void Beacon::sendRound() {
    ByteView req(reinterpret_cast<const std::uint8_t*>(kBeaconRequest.data()), kBeaconRequest.size());
    for (const auto& t : targets_) link_->send(t, req);
}

void Beacon::run(Clock::time_point deadline) {
    sendRound();
    if (link_->sleepUntil(link_->now() + kBeaconRepeat)) sendRound();
    link_->sleepUntil(deadline);
}

void Beacon::handle(ByteView pkt, IPv4 src) {
    auto info = parseInfo(pkt);
    if (!info) return;
    {
        std::lock_guard lock(mu_);
        if (heard_.size() >= kBeaconMaxDevices || !heard_.insert(src).second) return;
    }
    Finding f;
    f.ip = ipv4Text(src);
    f.fromReply = true;
    f.name = info->name;
    f.namePrio = info->name.empty() ? 0 : 6;
    f.os = info->os;
    f.osPrio = info->os.empty() ? 0 : 3;
    f.kinds = {"vandrel", "computer"};
    if (info->port > 0) f.services.push_back(Service{"vandrel", info->name, info->port, {}, ""});
    col_->add(f);
}

void probeBeacons(const ProbeRun& run, int port) {
    Socket sock = openUDP(0, 0, true);
    if (!sock.valid()) return;
    Beacon b(beaconTargets(run.nets, port), std::make_shared<SocketLink>(run.ctx, sock.fd()), run.col);
    std::thread reader(
        [&] { readPackets(*run.ctx, sock.fd(), run.nets, [&b](ByteView d, IPv4 src) { b.handle(d, src); }); });
    b.run(run.deadline);
    reader.join();
}

}  // namespace vd::discovery
