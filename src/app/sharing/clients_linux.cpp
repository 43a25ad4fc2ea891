// The computers connected to this computer's shares right now, read from the kernel's TCP
// tables (Samba is not asked) and named with what discovery knows about each address.

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "discovery_cache.h"
#include "sharing.h"
#include "text.h"
#include "unicode.h"

namespace vd::app {

using nlohmann::json;

namespace {

constexpr std::array<const char*, 2> kProcTables = {"/proc/net/tcp", "/proc/net/tcp6"};
constexpr std::string_view kEstablished = "01";
constexpr std::string_view kPortSMB = "01BD";      // 445
constexpr std::string_view kPortNetBIOS = "008B";  // 139

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > b) out.push_back(line.substr(b, i - b));
    }
    return out;
}

std::string formatIP(const unsigned char* b, std::size_t n) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (n == 4) return inet_ntop(AF_INET, b, buf, sizeof buf) ? buf : "";
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(kMapped, kMapped + 12, b)) return inet_ntop(AF_INET, b + 12, buf, sizeof buf) ? buf : "";
    return inet_ntop(AF_INET6, b, buf, sizeof buf) ? buf : "";
}

}  // namespace

std::vector<std::string> parseProcNetSMB(std::string_view table) {
    std::vector<std::string> out;
    for (const auto& line : splitLines(table)) {
        auto f = fields(line);
        if (f.size() < 4 || f[3] != kEstablished) continue;
        auto lc = f[1].rfind(':');
        if (lc == std::string_view::npos) continue;
        std::string_view port = f[1].substr(lc + 1);
        if (port != kPortSMB && port != kPortNetBIOS) continue;
        auto rc = f[2].rfind(':');
        if (rc == std::string_view::npos) continue;
        std::string_view hex = f[2].substr(0, rc);
        if (hex.size() != 8 && hex.size() != 32) continue;
        std::array<unsigned char, 16> b{};
        bool ok = true;
        for (std::size_t i = 0; i < hex.size() / 2; ++i) {
            int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                ok = false;
                break;
            }
            b[i] = static_cast<unsigned char>(hi * 16 + lo);
        }
        if (!ok) continue;
        std::size_t n = hex.size() / 2;
        for (std::size_t g = 0; g < n; g += 4) std::reverse(b.begin() + g, b.begin() + g + 4);
        std::string ip = formatIP(b.data(), n);
        if (!ip.empty()) out.push_back(std::move(ip));
    }
    return out;
}

std::vector<std::string> listSMBClientAddrs() {
    std::vector<std::string> out;
    for (const char* t : kProcTables) {
        auto part = parseProcNetSMB(readFileText(t).value_or(""));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::string normalizeClientIP(std::string_view raw, const std::vector<std::string>& own) {
    std::string a(trimSpace(raw));
    if (auto pct = a.find('%'); pct != std::string::npos) a.resize(pct);
    unsigned char b[16];
    std::string ip;
    if (inet_pton(AF_INET, a.c_str(), b) == 1) {
        if ((b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) || b[0] == 127) return "";
        ip = formatIP(b, 4);
    } else if (inet_pton(AF_INET6, a.c_str(), b) == 1) {
        static constexpr unsigned char kZero[16] = {};
        static constexpr unsigned char kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (std::equal(b, b + 16, kZero) || std::equal(b, b + 16, kLoop)) return "";
        ip = formatIP(b, 16);
        // An IPv4-mapped address is judged as the IPv4 address it holds.
        if (ip.find(':') == std::string::npos) {
            if (ip == "0.0.0.0" || ip.starts_with("127.")) return "";
        }
    } else {
        return "";
    }
    if (std::find(own.begin(), own.end(), ip) != own.end()) return "";
    return ip;
}

ClientList buildClientList(const std::vector<std::string>& remote, const std::vector<std::string>& own,
                           const std::optional<std::vector<discovery::Device>>& known) {
    std::map<std::string, const discovery::Device*> byIP;
    if (known) {
        for (const auto& d : *known) byIP.emplace(d.ip, &d);
    }
    ClientList out;
    out.needDiscovery = !known.has_value();
    for (const auto& r : remote) {
        std::string ip = normalizeClientIP(r, own);
        if (ip.empty()) continue;
        if (std::any_of(out.clients.begin(), out.clients.end(), [&](const SMBClient& c) { return c.ip == ip; })) {
            continue;
        }
        SMBClient c{ip, "", ""};
        if (auto it = byIP.find(ip); it != byIP.end()) {
            c.name = it->second->name;
            c.os = it->second->os;
        } else {
            out.needDiscovery = true;
        }
        out.clients.push_back(std::move(c));
    }
    // Compared by code point, which is the byte order of UTF-8.
    auto key = [](const SMBClient& c) { return lowerCodePoints(c.name.empty() ? "~" + c.ip : c.name); };
    std::stable_sort(out.clients.begin(), out.clients.end(),
                     [&](const SMBClient& a, const SMBClient& b) { return key(a) < key(b); });
    return out;
}

Result<std::vector<SMBClient>> smbClients(DiscoveryCache& cache, const LanSources& lan) {
    std::vector<std::string> own;
    for (const auto& n : localNets(lan)) own.push_back(n.ip);
    ClientList list = buildClientList(listSMBClientAddrs(), own, cache.cached());
    if (list.needDiscovery) {
        // Names come from the next run; this answer never waits for one.
        std::thread([&cache] { cache.get(false); }).detach();
    }
    return list.clients;
}

void apiShareClients(Server&, DiscoveryCache& cache, const LanSources& lan, const Request&, Response& w) {
    auto list = smbClients(cache, lan);
    if (!list) return writeErr(w, 500, friendlyError(list.error()));
    json clients = json::array();
    for (const auto& c : *list) clients.push_back({{"ip", c.ip}, {"name", c.name}, {"os", c.os}});
    writeJSON(w, json{{"clients", std::move(clients)}});
}

}  // namespace vd::app
