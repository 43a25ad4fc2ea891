// What the devices screen can do with one device: open its admin page in the browser, test
// whether it answers, wake it over the network, and give it a name of the user's own.
// Opening and pinging are limited to addresses of the local network.

#include "actions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/url.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

#include "config.h"
#include "detached.h"
#include "i18n.h"
#include "ip_address.h"
#include "lan.h"
#include "process.h"
#include "request_body.h"
#include "server.h"
#include "tcp_probe.h"
#include "text.h"
#include "unicode.h"

namespace vd::app {

using i18n::T;
using nlohmann::json;

namespace {

constexpr const char* kXdgOpen = "xdg-open";
constexpr const char* kPingProgram = "ping";
// ping ends by itself after its 2 s wait; this only guards against a hung program.
constexpr std::chrono::seconds kPingGuard{30};
constexpr const char* kAllOnes = "255.255.255.255";
constexpr int kWakePorts[] = {9, 7};
// The members each action reads. Body keeps pointers into its table: the tables live for the
// whole run.
constexpr BodyField kOpenFields[] = {{"url"}};
constexpr BodyField kPingFields[] = {{"ip"}, {"ports", BodyType::Integers}};
constexpr BodyField kWakeFields[] = {{"mac"}};
constexpr BodyField kNameFields[] = {{"key"}, {"name"}};

// The private ranges and link-local 169.254/16 (a device that gave itself an address).
bool isPrivateOrLinkLocal4(std::uint32_t a) {
    return (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168) ||
           (a >> 16) == (169u << 8 | 254);
}

// An IP address's privacy; nullopt when the text is not an IP address.
std::optional<bool> privateOrLinkLocalIP(std::string_view host) {
    // Dotted decimal only, no leading zeros: the forms every resolver and browser read alike.
    if (auto v4 = parseIPv4(host)) return isPrivateOrLinkLocal4(*v4);
    auto a6 = parseIPv6(host);
    if (!a6) return std::nullopt;
    if (auto v4 = mappedIPv4(*a6)) return isPrivateOrLinkLocal4(*v4);
    if (((*a6)[0] & 0xfe) == 0xfc) return true;                      // fc00::/7
    if ((*a6)[0] == 0xfe && ((*a6)[1] & 0xc0) == 0x80) return true;  // fe80::/10
    return false;
}

long long msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// Boost.URL 1.81 stops an IPv4 host at the first character that cannot continue it and reads
// the rest as the path: "http://192.168.0.1.evil.example/" gives host 192.168.0.1 and path
// ".evil.example/", while a browser goes to evil.example. After an authority the path must
// be empty or begin with "/".
bool soundPath(const boost::urls::url_view& u) {
    auto p = u.encoded_path();
    return !u.has_authority() || p.empty() || p.front() == '/';
}

}  // namespace

bool lanHost(std::string_view host) {
    std::string h(host);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (auto p = privateOrLinkLocalIP(h)) return *p;
    if (h.find(':') != std::string::npos) return false;
    return toLowerAscii(h).ends_with(".local");
}

std::optional<std::string> openableURL(std::string_view text) {
    auto u = boost::urls::parse_uri(text);
    if (!u || !soundPath(*u)) return std::nullopt;
    std::string scheme = toLowerAscii(std::string(u->scheme()));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (!u->has_authority()) return std::nullopt;
    std::string host;
    switch (u->host_type()) {
        case boost::urls::host_type::ipv4:
            host = u->host_ipv4_address().to_string();
            break;
        case boost::urls::host_type::ipv6:
            host = u->host_ipv6_address().to_string();
            break;
        case boost::urls::host_type::name:
            // A percent-escaped host could mean one thing here and another in the browser.
            if (std::string_view(u->encoded_host()).find('%') != std::string_view::npos) return std::nullopt;
            host = std::string(u->encoded_host());
            break;
        default:
            return std::nullopt;
    }
    if (host.empty() || !lanHost(host)) return std::nullopt;
    boost::urls::url out(*u);
    out.normalize_scheme();
    return std::string(out.buffer());
}

std::optional<std::array<unsigned char, 6>> parseHardwareAddr(std::string_view s) {
    std::vector<unsigned char> bytes;
    if (s.size() >= 14 && s[4] == '.') {
        // xxxx.xxxx.xxxx: groups of four hex digits
        if ((s.size() + 1) % 5 != 0) return std::nullopt;
        for (std::size_t i = 0; i < s.size(); i += 5) {
            if (i + 4 < s.size() && s[i + 4] != '.') return std::nullopt;
            for (std::size_t k = 0; k < 4; k += 2) {
                int hi = hexValue(s[i + k]), lo = hexValue(s[i + k + 1]);
                if (hi < 0 || lo < 0) return std::nullopt;
                bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
            }
        }
    } else if (s.size() >= 17 && (s[2] == ':' || s[2] == '-')) {
        char sep = s[2];
        if ((s.size() + 1) % 3 != 0) return std::nullopt;
        for (std::size_t i = 0; i < s.size(); i += 3) {
            if (i + 2 < s.size() && s[i + 2] != sep) return std::nullopt;
            int hi = hexValue(s[i]), lo = hexValue(s[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
        }
    } else {
        return std::nullopt;
    }
    if (bytes.size() != 6) return std::nullopt;
    std::array<unsigned char, 6> mac{};
    std::copy(bytes.begin(), bytes.end(), mac.begin());
    return mac;
}

std::string wakePacket(const std::array<unsigned char, 6>& mac) {
    std::string p(6, '\xff');
    for (int i = 0; i < 16; ++i) p.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return p;
}

std::vector<std::string> wakeTargets(const std::vector<discovery::LocalNet>& nets) {
    std::vector<std::string> out{kAllOnes};
    for (const auto& n : nets)
        if (n.isPrivate && !n.broadcast.empty()) out.push_back(n.broadcast);
    return out;
}

Status wakeOnLAN(std::string_view macText) {
    auto mac = parseHardwareAddr(macText);
    if (!mac) return fail(Error::msg("MAC 주소가 올바르지 않습니다."));
    std::string packet = wakePacket(*mac);
    int sent = 0;
    for (const auto& dst : wakeTargets(localNets())) {
        auto a = parseIPv4(dst);
        if (!a) continue;
        for (int port : kWakePorts) {
            int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0) continue;
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<std::uint16_t>(port));
            sa.sin_addr.s_addr = htonl(*a);
            ssize_t n = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            if (n == static_cast<ssize_t>(packet.size())) ++sent;
            ::close(fd);
        }
    }
    if (sent == 0) return fail(Error::msg("전원 켜기 신호를 보낼 수 없습니다. 네트워크 연결을 확인하세요."));
    return {};
}

bool systemPing(const std::string& ip) {
    auto r = runCmd(kPingGuard, kPingProgram, {"-c", "1", "-W", "2", ip});
    return r.ok();
}

void apiThingOpen(Server&, const Request& r, Response& w) {
    auto in = readBody(r, w, kOpenFields);
    if (!in) return;
    auto ok = openableURL(in->text("url"));
    if (!ok) return writeErr(w, 400, T("같은 네트워크 안의 장치 주소만 열 수 있습니다."));
    writeResult(w, startDetached(kXdgOpen, {*ok}), T("기본 웹 브라우저에서 관리 페이지를 열었습니다."));
}

void apiThingPing(Server&, const Request& r, Response& w) {
    auto in = readBody(r, w, kPingFields);
    if (!in) return;
    std::string ip(trimSpace(in->text("ip")));
    const std::vector<int>& ports = in->integers("ports");
    auto priv = privateOrLinkLocalIP(ip);
    if (!priv || !*priv) return writeErr(w, 400, T("IP 주소가 올바르지 않습니다."));
    for (int p : ports) {
        auto t0 = std::chrono::steady_clock::now();
        if (tcpProbe(ip, p, kPingConnectLimit)) return writeJSON(w, json{{"ok", true}, {"ms", msSince(t0)}});
    }
    auto t0 = std::chrono::steady_clock::now();
    bool ok = systemPing(ip);
    writeJSON(w, json{{"ok", ok}, {"ms", msSince(t0)}});
}

void apiThingWake(Server&, const Request& r, Response& w) {
    auto in = readBody(r, w, kWakeFields);
    if (!in) return;
    writeResult(w, wakeOnLAN(std::string(trimSpace(in->text("mac")))),
                T("전원 켜기 신호(Wake-on-LAN)를 보냈습니다. 장치가 켜지는 데 1~2분이 걸릴 수 있습니다."));
}

void apiThingName(Server&, ConfigStore& config, const Request& r, Response& w) {
    auto in = readBody(r, w, kNameFields);
    if (!in) return;
    std::string key(trimSpace(in->text("key"))), name(trimSpace(in->text("name")));
    if (key.empty() || codePointCount(name) > kNicknameLimit)
        return writeErr(w, 400, T("이름은 40자 이하로 입력하세요."));
    auto st = config.update([&](Config& c) -> Status {
        if (name.empty())
            c.deviceNames.erase(key);
        else
            c.deviceNames[key] = name;
        return {};
    });
    writeResult(w, st, T("이름을 저장했습니다."));
}

}  // namespace vd::app
