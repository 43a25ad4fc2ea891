// The routing and neighbour tables (ip, /proc/net/arp, arp), MAC address forms, the local
// networks' addresses, and reverse names looked up within a time-out.

#include "neighbour_tables.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <re2/re2.h>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "ip_address.h"
#include "process.h"
#include "text.h"

namespace vd::app {

namespace {

const std::vector<std::string_view> kReverseSuffixes = {".local", ".lan", ".home", ".localdomain"};
constexpr const char* kIpProgram = "ip";
constexpr const char* kArpProgram = "arp";

}  // namespace

std::string parseDefaultGateway(std::string_view out) {
    auto words = spaceWords(out);
    auto via = std::find(words.begin(), words.end(), "via");
    if (via == words.end() || via + 1 == words.end()) return "";
    return std::string(via[1]);
}

std::string defaultGateway() {
    auto r = runCmd(kIpCmdLimit, kIpProgram, {"-4", "route", "show", "default"});
    if (!r.ok()) return "";
    return parseDefaultGateway(r.out);
}

std::map<std::string, std::string> parseNeighbourTable(std::string_view table) {
    std::map<std::string, std::string> m;
    for (const auto& line : splitLines(table)) {
        auto f = spaceWords(line);
        if (f.size() < 4 || f[2] == "0x0") continue;
        std::string mac = normMAC(f[3]);
        if (!mac.empty()) m[std::string(f[0])] = mac;
    }
    return m;
}

std::map<std::string, std::string> parseArpOutput(std::string_view out) {
    static const RE2 re(R"re(\((\d+\.\d+\.\d+\.\d+)\) at ([0-9a-fA-F:]+))re");
    std::map<std::string, std::string> m;
    for (const auto& line : splitLines(out)) {
        std::string ip, mac;
        if (!RE2::PartialMatch(line, re, &ip, &mac)) continue;
        mac = normMAC(mac);
        if (!mac.empty()) m[ip] = mac;
    }
    return m;
}

std::map<std::string, std::string> arpTable() {
    if (auto table = readFileText(kNeighbourTable)) return parseNeighbourTable(*table);
    auto r = runCmd(kArpCmdLimit, kArpProgram, {"-an"});
    return parseArpOutput(r.out);
}

std::string normMAC(std::string_view text) {
    std::string lower = toLowerAscii(text);
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : lower) {
        if (ch == ':' || ch == '-') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    if (parts.size() != 6) return "";
    std::string mac;
    for (auto& p : parts) {
        if (p.size() == 1) p = "0" + p;
        if (p.size() != 2) return "";
        if (!mac.empty()) mac += ':';
        mac += p;
    }
    if (mac == "ff:ff:ff:ff:ff:ff" || mac == "00:00:00:00:00:00" || mac.starts_with("01:00:5e") ||
        mac.starts_with("33:33"))
        return "";
    return mac;
}

bool isPrivateMAC(std::string_view mac) {
    if (mac.size() < 2) return false;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int hi = hex(mac[0]), lo = hex(mac[1]);
    if (hi < 0 || lo < 0) return false;
    return ((hi * 16 + lo) & 2) != 0;
}

bool inLocalNets(std::string_view ip, const std::vector<discovery::LocalNet>& nets) {
    auto v4 = parseIPv4(ip);
    if (!v4) {
        // IPv4 written in IPv6 form (::ffff:a.b.c.d) qualifies as its IPv4 address.
        auto v6 = parseIPv6(ip);
        if (v6) v4 = mappedIPv4(*v6);
        if (!v4) return false;
    }
    const IPv4 a = *v4;
    for (const auto& n : nets) {
        auto netIP = parseIPv4(n.ip);
        if (!netIP || n.mask < 0 || n.mask > 32) continue;
        const IPv4 base = *netIP;
        std::uint32_t m = n.mask == 0 ? 0 : ~std::uint32_t(0) << (32 - n.mask);
        if ((a & m) != (base & m)) continue;
        std::uint32_t network = base & m, broadcast = network | ~m;
        return a != network && a != broadcast;
    }
    return false;
}

std::string cleanReverseName(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    for (auto suf : kReverseSuffixes) {
        if (name.size() > suf.size() && toLowerAscii(name).ends_with(suf)) name.resize(name.size() - suf.size());
    }
    if (isIPAddress(name)) return "";
    return name;
}

std::string reverseName(const std::string& ip, std::chrono::milliseconds limit) {
    // The resolver's own time-outs are far longer than ours: the lookup runs on a task of its
    // own that owns its state and is left to finish by itself when we stop waiting.
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::string name;
    };
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (auto v4 = parseIPv4(ip)) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
        sa->sin_family = AF_INET;
        sa->sin_addr.s_addr = htonl(*v4);
        len = sizeof(sockaddr_in);
    } else if (auto v6 = parseIPv6(ip)) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
        sa->sin6_family = AF_INET6;
        std::memcpy(sa->sin6_addr.s6_addr, v6->data(), v6->size());
        len = sizeof(sockaddr_in6);
    } else {
        return "";
    }
    auto st = std::make_shared<State>();
    std::thread([st, ss, len] {
        char host[NI_MAXHOST] = {};
        int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&ss), len, host, sizeof host, nullptr, 0, NI_NAMEREQD);
        std::lock_guard lock(st->mu);
        st->done = true;
        if (rc == 0) st->name = host;
        st->cv.notify_all();
    }).detach();
    std::unique_lock lock(st->mu);
    if (!st->cv.wait_for(lock, limit, [&] { return st->done; })) return "";
    return cleanReverseName(st->name);
}

}  // namespace vd::app
