#include "firewall.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "admin.h"
#include "fixes.h"
#include "i18n.h"
#include "local_nets.h"
#include "process.h"
#include "text.h"

namespace vd::app {

using i18n::T;
using namespace std::chrono_literals;

namespace {

// The words of a listing's value, kept.
std::vector<std::string> wordList(std::string_view s) {
    auto w = spaceWords(s);
    return {w.begin(), w.end()};
}

bool portInRange(std::string_view spec, int port) {
    auto dash = spec.find('-');
    auto num = [](std::string_view t, int& v) {
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        return ec == std::errc() && p == t.data() + t.size();
    };
    int lo = 0, hi = 0;
    if (dash == std::string_view::npos) {
        if (!num(spec, lo)) return false;
        hi = lo;
    } else if (!num(spec.substr(0, dash), lo) || !num(spec.substr(dash + 1), hi)) {
        return false;
    }
    return lo <= port && port <= hi;
}

// The interfaces other computers reach us on: private, not virtual (else every private one).
std::vector<std::string> lanInterfaces(const DiagnoseSources& src) {
    std::vector<std::string> lan, priv;
    for (const auto& n : diagnoseNets(src)) {
        if (!n.isPrivate) continue;
        auto& to = isVirtualIface(n.interface) ? priv : lan;
        if (std::find(to.begin(), to.end(), n.interface) == to.end()) to.push_back(n.interface);
    }
    if (lan.empty()) lan = priv;
    return lan;
}

bool validZoneName(std::string_view z) {
    return !z.empty() && z.size() <= 32 && std::all_of(z.begin(), z.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The zone of the firewalld finding, as the check found it; "" when none blocks.
std::string blockingZone(const DiagnoseSources& src) {
    std::string fwcmd = systemTool(src.root, "firewall-cmd");
    if (fwcmd.empty()) return {};
    auto list = runCmdEnv(kCommandLimit, std::nullopt, fwcmd, {"--list-all-zones"});
    if (!list.ok()) return {};
    auto zones = parseFirewallZones(list.out);
    for (const auto* z : zonesFor(zones, lanInterfaces(src))) {
        if (!zoneAllowsSamba(*z)) return validZoneName(z->name) ? z->name : std::string();
    }
    return {};
}

}  // namespace

std::vector<FirewallZone> parseFirewallZones(std::string_view out) {
    std::vector<FirewallZone> zones;
    for (const auto& raw : splitLines(out)) {
        std::string_view line = raw;
        if (trimSpace(line).empty()) continue;
        if (line.front() != ' ' && line.front() != '\t') {
            // "public (default, active)", "work (active)" or a bare "block".
            FirewallZone z;
            auto open = line.find('(');
            z.name = std::string(trimSpace(line.substr(0, open)));
            if (open != std::string_view::npos) {
                auto marks = line.substr(open);
                z.isDefault = marks.find("default") != std::string_view::npos;
                z.active = marks.find("active") != std::string_view::npos;
            }
            if (!z.name.empty()) zones.push_back(std::move(z));
            continue;
        }
        if (zones.empty()) continue;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto key = trimSpace(line.substr(0, colon));
        auto value = line.substr(colon + 1);
        auto& z = zones.back();
        if (key == "target")
            z.target = std::string(trimSpace(value));
        else if (key == "interfaces")
            z.interfaces = wordList(value);
        else if (key == "services")
            z.services = wordList(value);
        else if (key == "ports")
            z.ports = wordList(value);
    }
    return zones;
}

bool zoneAllowsSamba(const FirewallZone& z) {
    if (z.target == "ACCEPT") return true;
    if (std::find(z.services.begin(), z.services.end(), "samba") != z.services.end()) return true;
    for (const auto& p : z.ports) {
        auto slash = p.find('/');
        if (slash == std::string::npos || std::string_view(p).substr(slash + 1) != "tcp") continue;
        if (portInRange(std::string_view(p).substr(0, slash), 445)) return true;
    }
    return false;
}

std::vector<const FirewallZone*> zonesFor(const std::vector<FirewallZone>& zones,
                                          const std::vector<std::string>& interfaces) {
    const FirewallZone* fallback = nullptr;
    for (const auto& z : zones) {
        if (z.isDefault && !fallback) fallback = &z;
    }
    std::vector<const FirewallZone*> out;
    for (const auto& i : interfaces) {
        const FirewallZone* zone = fallback;
        for (const auto& z : zones) {
            if (std::find(z.interfaces.begin(), z.interfaces.end(), i) != z.interfaces.end()) {
                zone = &z;
                break;
            }
        }
        if (zone && std::find(out.begin(), out.end(), zone) == out.end()) out.push_back(zone);
    }
    return out;
}

bool ufwAllowsSamba(std::string_view status) {
    // "Samba  ALLOW  Anywhere", "445/tcp  ALLOW IN  192.168.0.0/24", "445  ALLOW  Anywhere".
    for (const auto& line : splitLines(status)) {
        auto f = spaceWords(line);
        if (f.size() < 2 || f[1] != "ALLOW") continue;
        std::string_view to = f[0];
        if (to == "Samba" || to == "445" || to == "445/tcp" || to.starts_with("Samba")) return true;
        auto slash = to.find('/');
        std::string_view ports = to.substr(0, slash);
        if (slash != std::string_view::npos && to.substr(slash + 1) != "tcp") continue;
        for (auto part : split(ports, ',')) {
            std::string range(part);
            std::replace(range.begin(), range.end(), ':', '-');
            if (portInRange(range, 445)) return true;
        }
    }
    return false;
}

std::optional<DiagItem> ufwCheck(const DiagnoseSources& src) {
    std::string ufw = systemTool(src.root, "ufw");
    if (ufw.empty()) return std::nullopt;
    auto r = runCmdEnv(kCommandLimit, std::nullopt, ufw, {"status"});
    if (!r.ok() || r.out.find("Status: active") == std::string::npos) return std::nullopt;
    if (ufwAllowsSamba(r.out)) return std::nullopt;
    return DiagItem{.id = "fw",
                    .title = T("방화벽(ufw)"),
                    .detail = T("방화벽(ufw)이 켜져 있고 Samba를 허용하지 않아 다른 컴퓨터가 내 공유 폴더에 접속할 수 "
                                "없습니다. [해결]을 클릭하면 방화벽에서 Samba를 허용합니다."),
                    .status = "warn",
                    .fixLabel = T("Samba 허용"),
                    .admin = true};
}

// firewalld answers ordinary users' questions over the system bus; every step shares one
// 5 s budget, and any failure says nothing (no item).
std::optional<DiagItem> firewalldCheck(const DiagnoseSources& src) {
    std::string fwcmd = systemTool(src.root, "firewall-cmd");
    if (fwcmd.empty()) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + kCommandLimit;
    auto state = runCmdEnv(kCommandLimit, std::nullopt, fwcmd, {"--state"});
    if (!state.ok() || trimSpace(state.out) != "running") return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left < 50ms) return std::nullopt;
    auto list = runCmdEnv(left, std::nullopt, fwcmd, {"--list-all-zones"});
    if (!list.ok()) return std::nullopt;
    auto zones = parseFirewallZones(list.out);
    const FirewallZone* blocking = nullptr;
    for (const auto* z : zonesFor(zones, lanInterfaces(src))) {
        if (!zoneAllowsSamba(*z)) {
            blocking = z;
            break;
        }
    }
    if (!blocking) return std::nullopt;
    return DiagItem{
        .id = "firewalld",
        .title = T("방화벽(firewalld)"),
        .detail = T("방화벽(firewalld)이 켜져 있고 '{0}' 영역에서 samba 서비스를 허용하지 않아 다른 컴퓨터가 "
                    "내 공유 폴더에 접속할 수 없습니다. [해결]을 클릭하면 이 영역에서 samba 서비스를 "
                    "허용합니다.",
                    blocking->name),
        .status = "warn",
        .fixLabel = T("Samba 허용"),
        .admin = true};
}

Result<std::string> fixUfw(const DiagnoseSources& src) {
    if (!toolInstalled(src.root, "ufw")) return fail(errUnsupported());
    if (auto st = adminFix("ufw allow samba"); !st) return fail(st.error());
    return T("방화벽에서 Samba를 허용했습니다.");
}

Result<std::string> fixFirewalld(const DiagnoseSources& src) {
    if (!toolInstalled(src.root, "firewall-cmd")) return fail(errUnsupported());
    std::string zone = blockingZone(src);
    std::string zoneArg = zone.empty() ? "" : " --zone=" + shellQuote(zone);
    if (auto st = adminFix("firewall-cmd --permanent" + zoneArg + " --add-service=samba && firewall-cmd --reload"); !st)
        return fail(st.error());
    return T("방화벽에서 Samba를 허용했습니다.");
}

}  // namespace vd::app
