// The checks of this platform: Samba, the two responders that make other computers list
// this one, CUPS, and the two firewalls. None needs administrator rights; each command
// runs with a 5 s limit.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <sstream>

#include "diagnose.h"
#include "i18n.h"
#include "lan.h"
#include "process.h"
#include "text.h"

namespace vd::app {

using i18n::T;
using namespace std::chrono_literals;

namespace {

constexpr auto kCheckLimit = 5s;
constexpr int kWsdHttpPort = 5357;  // wsdd serves its metadata here
constexpr std::string_view kAvahiPidFile = "/run/avahi-daemon/pid";
constexpr std::size_t kMaxProcEntries = 65536;
// Where administrator tools live; an ordinary user's search path often lacks them.
constexpr std::string_view kSbinDirs[] = {"/usr/sbin", "/sbin", "/usr/local/sbin"};
constexpr std::string_view kWsdResponders[] = {"wsdd", "wsdd2"};
constexpr std::string_view kMdnsResponders[] = {"avahi-daemon"};

// A path of the system, under the test's stand-in for "/" when there is one.
std::string rooted(const std::string& root, std::string_view path) { return root + std::string(path); }

std::string readFile(const std::string& path, std::size_t limit = 1 << 20) {
    return readFileText(path, limit).value_or("");
}

std::string_view baseName(std::string_view p) {
    auto slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

template <std::size_t N>
bool named(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

struct Responders {
    bool wsd = false;
    bool mdns = false;
};

// Which responders run, from one pass over /proc: a process's command name, or the program
// or script of its command line ("python3 /usr/sbin/wsdd ..."). Processes of other users
// are visible unless /proc hides them; the callers have a second sign for that case.
Responders scanProcesses(const std::string& root) {
    Responders found;
    std::string proc = rooted(root, "/proc");
    DIR* d = ::opendir(proc.c_str());
    if (!d) return found;
    auto see = [&](std::string_view name) {
        if (named(name, kWsdResponders)) found.wsd = true;
        if (named(name, kMdnsResponders)) found.mdns = true;
    };
    std::size_t seen = 0;
    while (dirent* e = ::readdir(d)) {
        if (++seen > kMaxProcEntries || (found.wsd && found.mdns)) break;
        std::string_view pid = e->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::string base = proc + "/" + std::string(pid);
        see(trimSpace(readFile(base + "/comm", 64)));
        std::string cmd = readFile(base + "/cmdline", 512);
        auto args = split(cmd, '\0');
        for (std::size_t i = 0; i < args.size() && i < 2; ++i) see(baseName(args[i]));
    }
    ::closedir(d);
    return found;
}

bool pidAlive(std::string_view pidFileText) {
    auto t = trimSpace(pidFileText);
    int pid = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), pid);
    if (ec != std::errc() || p != t.data() + t.size() || pid <= 0) return false;
    // EPERM: it exists but belongs to another user, which is what a system daemon is.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// An executable found on the search path or in the administrator folders.
bool installed(const std::string& root, std::string_view name) {
    if (!lookPath({name}).empty()) return true;
    for (auto dir : kSbinDirs) {
        std::string p = rooted(root, dir) + "/" + std::string(name);
        if (::access(p.c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string installWord(std::string_view family) {
    if (family == "fedora") return "sudo dnf install";
    if (family == "arch") return "sudo pacman -S";
    if (family == "suse") return "sudo zypper install";
    return "sudo apt install";
}

// The terminal command that gets a responder running: installing it first when it is missing.
std::string enableCommand(const std::string& root, std::string_view program, std::string_view service,
                          std::string_view debianPackage, std::string_view otherPackage) {
    std::string enable = "sudo systemctl enable --now " + std::string(service);
    if (installed(root, program)) return enable;
    std::string family = distroFamily(readFile(rooted(root, "/etc/os-release"), 64 * 1024));
    std::string pkg(family == "debian" ? debianPackage : otherPackage);
    return installWord(family) + " " + pkg + " && " + enable;
}

bool wsdResponderRunning(const std::string& root, const Responders& seen) {
    if (seen.wsd) return true;
    return tcpListening(readFile(rooted(root, "/proc/net/tcp")), kWsdHttpPort) ||
           tcpListening(readFile(rooted(root, "/proc/net/tcp6")), kWsdHttpPort);
}

bool mdnsResponderRunning(const std::string& root, const Responders& seen) {
    if (seen.mdns) return true;
    return pidAlive(readFile(rooted(root, kAvahiPidFile), 64));
}

std::optional<DiagItem> ufwCheck() {
    if (lookPath({"ufw"}).empty()) return std::nullopt;
    // A failure (reading the state needs root) counts as an inactive firewall.
    auto r = runCmdEnv(kCheckLimit, std::nullopt, "ufw", {"status"});
    if (!r.ok() || r.out.find("Status: active") == std::string::npos) return std::nullopt;
    return DiagItem{
        .id = "fw",
        .title = T("방화벽(ufw)"),
        .detail = T("방화벽이 켜져 있습니다. 다른 컴퓨터에서 접속되지 않으면 터미널에서 sudo ufw allow samba 를 "
                    "실행하세요."),
        .status = "warn"};
}

bool validZoneName(std::string_view z) {
    return !z.empty() && z.size() <= 32 && std::all_of(z.begin(), z.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// firewalld answers ordinary users' questions over the system bus; every step shares one
// 5 s budget, and any failure says nothing (no item).
std::optional<DiagItem> firewalldCheck(const DiagnoseSources& src) {
    if (lookPath({"firewall-cmd"}).empty()) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + kCheckLimit;
    auto state = runCmdEnv(kCheckLimit, std::nullopt, "firewall-cmd", {"--state"});
    if (!state.ok() || trimSpace(state.out) != "running") return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left < 50ms) return std::nullopt;
    auto list = runCmdEnv(left, std::nullopt, "firewall-cmd", {"--list-all-zones"});
    if (!list.ok()) return std::nullopt;
    auto zones = parseFirewallZones(list.out);
    // The interfaces other computers reach us on: private, not virtual (else every private one).
    std::vector<std::string> lan, priv;
    for (const auto& n : src.localNets ? src.localNets() : localNets()) {
        if (!n.isPrivate) continue;
        auto& to = isVirtualIface(n.interface) ? priv : lan;
        if (std::find(to.begin(), to.end(), n.interface) == to.end()) to.push_back(n.interface);
    }
    if (lan.empty()) lan = priv;
    const FirewallZone* blocking = nullptr;
    for (const auto* z : zonesFor(zones, lan)) {
        if (!zoneAllowsSamba(*z)) {
            blocking = z;
            break;
        }
    }
    if (!blocking) return std::nullopt;
    std::string zoneArg = validZoneName(blocking->name) ? " --zone=" + blocking->name : "";
    std::string cmd = "sudo firewall-cmd --permanent" + zoneArg + " --add-service=samba && sudo firewall-cmd --reload";
    return DiagItem{
        .id = "firewalld",
        .title = T("방화벽(firewalld)"),
        .detail = T("방화벽(firewalld)이 켜져 있고 '{0}' 영역에서 samba 서비스를 허용하지 않아 다른 컴퓨터가 내 공유 "
                    "폴더에 접속할 수 없습니다. 터미널에서 {1} 를 실행하세요.",
                    blocking->name, cmd),
        .status = "warn"};
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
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

}  // namespace

bool tcpListening(std::string_view table, int port) {
    constexpr std::string_view kListen = "0A";
    for (const auto& line : splitLines(table)) {
        auto f = words(line);
        // "sl local_address rem_address st ...": the header line has no colon in the address.
        if (f.size() < 4) continue;
        auto colon = f[1].rfind(':');
        if (colon == std::string::npos || f[3] != kListen) continue;
        unsigned v = 0;
        std::string_view hex = std::string_view(f[1]).substr(colon + 1);
        auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
        if (ec == std::errc() && p == hex.data() + hex.size() && static_cast<int>(v) == port) return true;
    }
    return false;
}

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
            z.interfaces = words(value);
        else if (key == "services")
            z.services = words(value);
        else if (key == "ports")
            z.ports = words(value);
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

std::string distroFamily(std::string_view osRelease) {
    std::string ids;
    for (const auto& line : splitLines(osRelease)) {
        std::string_view l = trimSpace(line);
        if (l.starts_with("ID=") || l.starts_with("ID_LIKE=")) {
            ids += " ";
            ids += toLowerAscii(l.substr(l.find('=') + 1));
        }
    }
    if (ids.find("debian") != std::string::npos || ids.find("ubuntu") != std::string::npos) return "debian";
    if (ids.find("fedora") != std::string::npos || ids.find("rhel") != std::string::npos) return "fedora";
    if (ids.find("suse") != std::string::npos) return "suse";
    if (ids.find("arch") != std::string::npos) return "arch";
    return "debian";
}

std::vector<DiagItem> platformDiagnose(const DiagnoseSources& src) {
    const std::string& root = src.root;
    std::vector<DiagItem> items;
    auto [smbOn, smbText] = src.smbServer ? src.smbServer() : smbServerEnabled();
    if (smbOn) {
        items.push_back({.id = "smb", .title = T("Samba 파일 공유"), .detail = smbText, .status = "ok"});
    } else {
        items.push_back(
            {.id = "smb",
             .title = T("Samba 파일 공유"),
             .detail = T("Samba가 실행되고 있지 않아 다른 컴퓨터가 내 컴퓨터의 공유 폴더에 연결할 수 없습니다. samba "
                         "패키지를 설치하고 서비스를 시작하세요."),
             .status = "warn"});
    }
    const Responders seen = scanProcesses(root);
    if (!wsdResponderRunning(root, seen)) {
        items.push_back(
            {.id = "wsdd",
             .title = T("Windows 네트워크 표시(wsdd)"),
             .detail = T("WS-Discovery 응답기(wsdd)가 실행되고 있지 않아 Windows PC의 [네트워크]에 내 컴퓨터가 "
                         "나타나지 않습니다. 주소 창에 \\\\와 IP 주소를 입력하면 연결할 수는 있습니다. 목록에 "
                         "나타나게 하려면 터미널에서 {0} 를 실행하세요.",
                         enableCommand(root, "wsdd", "wsdd", "wsdd", "wsdd")),
             .status = "warn"});
    }
    if (!mdnsResponderRunning(root, seen)) {
        items.push_back(
            {.id = "avahi",
             .title = T("Mac·Linux 네트워크 표시(Avahi)"),
             .detail = T("mDNS 응답기(avahi-daemon)가 실행되고 있지 않아 Mac의 Finder와 Linux 파일 관리자의 "
                         "네트워크 목록에 내 컴퓨터가 나타나지 않습니다. 목록에 나타나게 하려면 터미널에서 {0} 를 "
                         "실행하세요.",
                         enableCommand(root, "avahi-daemon", "avahi-daemon", "avahi-daemon", "avahi")),
             .status = "warn"});
    }
    if (lookPath({"lpstat"}).empty()) {
        items.push_back({.id = "cups",
                         .title = T("인쇄 시스템(CUPS)"),
                         .detail = T("CUPS가 설치되어 있지 않아 프린터를 관리할 수 없습니다."),
                         .status = "warn"});
    }
    if (auto fw = ufwCheck()) items.push_back(std::move(*fw));
    if (auto fw = firewalldCheck(src)) items.push_back(std::move(*fw));
    return items;
}

}  // namespace vd::app
