// The checks of this platform: Samba, the sambashare group, the two responders that make
// other computers list this one, CUPS, and the two firewalls. No check needs administrator
// rights; each command runs with a 5 s limit. The fixes go through the administrator prompt
// and then look again, so that a fix reports done only when the finding is gone.

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <sstream>
#include <thread>

#include "diagnose.h"
#include "i18n.h"
#include "lan.h"
#include "log.h"
#include "process.h"
#include "server.h"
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
constexpr std::string_view kWsdResponders[] = {"wsdd", "wsdd2"};
constexpr std::string_view kMdnsResponders[] = {"avahi-daemon"};
constexpr std::string_view kGroupFile = "/etc/group";
constexpr std::string_view kShareGroup = "sambashare";
constexpr std::string_view kUnitDirs[] = {"/etc/systemd/system", "/lib/systemd/system", "/usr/lib/systemd/system"};
// Debian and Ubuntu name the file server smbd; Fedora, openSUSE and Arch name it smb.
constexpr std::string_view kSambaUnits[] = {"smbd.service", "smb.service"};
// A started service gets this long to show up before the fix reports it as not answering.
constexpr auto kStartWait = 10s;
constexpr auto kStartPoll = 200ms;

// A path of the system, under the test's stand-in for "/" when there is one.
std::string rooted(const std::string& root, std::string_view path) { return root + std::string(path); }

// What the checks read of a file: at most limit bytes, empty when it cannot be read.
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

// An executable found on the search path or in the administrator folders; "" if none.
std::string toolPath(const std::string& root, std::string_view name) {
    std::string p = lookPathUnder({std::string(name)}, root);
    if (!p.empty()) return p;
    // The system folders of an older layout, where administrator tools may still live.
    std::string local = rooted(root, "/usr/local/sbin") + "/" + std::string(name);
    return ::access(local.c_str(), X_OK) == 0 ? local : std::string();
}

bool installed(const std::string& root, std::string_view name) { return !toolPath(root, name).empty(); }

std::string installWord(std::string_view family) {
    if (family == "fedora") return "sudo dnf install";
    if (family == "arch") return "sudo pacman -S";
    if (family == "suse") return "sudo zypper install";
    return "sudo apt install";
}

// The command that installs a package on this distribution, for the text that names it.
std::string installCommand(const std::string& root, std::string_view debianPackage, std::string_view otherPackage) {
    std::string family = distroFamily(readFile(rooted(root, "/etc/os-release"), 64 * 1024));
    return installWord(family) + " " + std::string(family == "debian" ? debianPackage : otherPackage);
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

std::string unitInstalled(const std::string& root, std::initializer_list<std::string_view> units) {
    for (auto unit : units) {
        for (auto dir : kUnitDirs) {
            if (::access((rooted(root, dir) + "/" + std::string(unit)).c_str(), F_OK) == 0) return std::string(unit);
        }
    }
    return {};
}

std::string sambaUnitInstalled(const std::string& root) {
    for (auto unit : kSambaUnits) {
        if (auto u = unitInstalled(root, {unit}); !u.empty()) return u;
    }
    return {};
}

// The WS-Discovery responder that is installed: wsdd, else wsdd2; its unit bears its name.
std::string wsdResponderInstalled(const std::string& root) {
    for (auto name : kWsdResponders) {
        if (installed(root, name)) return std::string(name);
    }
    return {};
}

std::string userName() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
    return envOr("USER");
}

bool processInGroup(unsigned gid) {
    if (::getegid() == gid) return true;
    gid_t groups[256];
    int n = ::getgroups(256, groups);
    for (int i = 0; i < n; ++i) {
        if (groups[i] == gid) return true;
    }
    return false;
}

Status adminFix(const std::string& script) {
    Status st = runAsAdmin(script, T("공유 설정을 변경하려고 합니다."));
    if (st) return st;
    if (st.error().is(errCanceledByUser))
        return fail(Error::plain(T("관리자 암호를 입력하지 않아 아무것도 바꾸지 않았습니다.")));
    logf("문제 해결 실패: {0}", st.error().message());
    return fail(Error::plain(T("설정을 바꾸지 못했습니다. 관리자 암호를 확인한 후 다시 시도하세요.")));
}

// Starts and enables a service, then waits until its check passes.
Status startService(const std::string& unit, const std::function<bool()>& running, const std::string& name) {
    if (auto st = adminFix("systemctl enable --now " + shellQuote(unit)); !st) return st;
    auto until = std::chrono::steady_clock::now() + kStartWait;
    while (!running()) {
        if (std::chrono::steady_clock::now() >= until)
            return fail(Error::plain(T("{0}을(를) 시작했지만 아직 응답하지 않습니다. 잠시 후 다시 검사하세요.", name)));
        std::this_thread::sleep_for(kStartPoll);
    }
    logf("문제 해결: {0} 시작", unit);
    return {};
}

std::optional<DiagItem> ufwCheck(const std::string& root) {
    std::string ufw = toolPath(root, "ufw");
    if (ufw.empty()) return std::nullopt;
    // A failure (reading the state needs root) counts as an inactive firewall.
    auto r = runCmdEnv(kCheckLimit, std::nullopt, ufw, {"status"});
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

// The interfaces other computers reach us on: private, not virtual (else every private one).
std::vector<std::string> lanInterfaces(const DiagnoseSources& src) {
    std::vector<std::string> lan, priv;
    for (const auto& n : src.localNets ? src.localNets() : localNets()) {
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

// firewalld answers ordinary users' questions over the system bus; every step shares one
// 5 s budget, and any failure says nothing (no item).
std::optional<DiagItem> firewalldCheck(const DiagnoseSources& src) {
    std::string fwcmd = toolPath(src.root, "firewall-cmd");
    if (fwcmd.empty()) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + kCheckLimit;
    auto state = runCmdEnv(kCheckLimit, std::nullopt, fwcmd, {"--state"});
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

// The zone of the firewalld finding, as the check found it; "" when none blocks.
std::string blockingZone(const DiagnoseSources& src) {
    std::string fwcmd = toolPath(src.root, "firewall-cmd");
    if (fwcmd.empty()) return {};
    auto list = runCmdEnv(kCheckLimit, std::nullopt, fwcmd, {"--list-all-zones"});
    if (!list.ok()) return {};
    auto zones = parseFirewallZones(list.out);
    for (const auto* z : zonesFor(zones, lanInterfaces(src))) {
        if (!zoneAllowsSamba(*z)) return validZoneName(z->name) ? z->name : std::string();
    }
    return {};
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

bool ufwAllowsSamba(std::string_view status) {
    // "Samba  ALLOW  Anywhere", "445/tcp  ALLOW IN  192.168.0.0/24", "445  ALLOW  Anywhere".
    for (const auto& line : splitLines(status)) {
        auto f = words(line);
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

std::optional<GroupEntry> findGroup(std::string_view groupFile, std::string_view name) {
    for (const auto& line : splitLines(groupFile)) {
        auto f = split(line, ':');
        if (f.size() < 4 || f[0] != name) continue;
        GroupEntry g;
        auto [p, ec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), g.gid);
        if (ec != std::errc() || p != f[2].data() + f[2].size()) return std::nullopt;
        for (auto m : split(f[3], ',')) {
            auto t = trimSpace(m);
            if (!t.empty()) g.members.emplace_back(t);
        }
        return g;
    }
    return std::nullopt;
}

namespace {

std::optional<DiagItem> groupCheck(const std::string& root) {
    // Root writes the usershare folder whatever its group.
    if (::geteuid() == 0) return std::nullopt;
    auto g = findGroup(readFile(rooted(root, kGroupFile)), kShareGroup);
    // No group: Samba is not installed, or this system lets users share without it.
    if (!g) return std::nullopt;
    std::string user = userName();
    if (user.empty()) return std::nullopt;
    bool listed = std::find(g->members.begin(), g->members.end(), user) != g->members.end();
    bool active = processInGroup(g->gid);
    if (active) return std::nullopt;
    if (listed)
        return DiagItem{.id = "group",
                        .title = T("공유 권한(sambashare 그룹)"),
                        .detail = T("{0} 계정을 sambashare 그룹에 추가했습니다. 로그아웃한 후 다시 로그인하면 폴더를 "
                                    "공유할 수 있습니다.",
                                    user),
                        .status = "info"};
    return DiagItem{.id = "group",
                    .title = T("공유 권한(sambashare 그룹)"),
                    .detail = T("{0} 계정이 sambashare 그룹에 속해 있지 않아 폴더를 공유할 수 없습니다. [해결]을 "
                                "클릭하면 그룹에 추가합니다. 추가한 후에는 다시 로그인해야 합니다.",
                                user),
                    .status = "warn",
                    .fixLabel = T("그룹에 추가"),
                    .admin = true};
}

DiagItem responderItem(const std::string& root, std::string id, std::string title, std::string missing,
                       std::string_view installedName, std::string_view debianPackage, std::string_view otherPackage) {
    DiagItem d{.id = std::move(id), .title = std::move(title), .status = "warn"};
    if (!installedName.empty()) {
        d.detail =
            missing + " " +
            T("[해결]을 클릭하면 {0}을(를) 시작하고 컴퓨터를 켤 때마다 자동으로 시작하게 합니다.", installedName);
        d.fixLabel = T("시작");
        d.admin = true;
    } else {
        std::string cmd = installCommand(root, debianPackage, otherPackage);
        d.detail =
            missing + " " + T("{0} 패키지를 설치한 후 다시 검사하세요. (예: {1})", cmd.substr(cmd.rfind(' ') + 1), cmd);
    }
    return d;
}

bool wsdRunning(const std::string& root) { return wsdResponderRunning(root, scanProcesses(root)); }
bool mdnsRunning(const std::string& root) { return mdnsResponderRunning(root, scanProcesses(root)); }

std::pair<bool, std::string> smbAnswer(const DiagnoseSources& src) {
    return src.smbServer ? src.smbServer() : smbServerEnabled();
}

}  // namespace

std::vector<DiagItem> platformDiagnose(const DiagnoseSources& src) {
    const std::string& root = src.root;
    std::vector<DiagItem> items;
    auto [smbOn, smbText] = smbAnswer(src);
    if (smbOn) {
        items.push_back({.id = "smb", .title = T("Samba 파일 공유"), .detail = smbText, .status = "ok"});
    } else if (!sambaUnitInstalled(root).empty()) {
        items.push_back({.id = "smb",
                         .title = T("Samba 파일 공유"),
                         .detail = T("Samba가 설치되어 있지만 실행되고 있지 않아 다른 컴퓨터가 내 컴퓨터의 공유 폴더에 "
                                     "연결할 수 없습니다. [해결]을 클릭하면 Samba를 시작하고 컴퓨터를 켤 때마다 "
                                     "자동으로 시작하게 합니다."),
                         .status = "warn",
                         .fixLabel = T("Samba 시작"),
                         .admin = true});
    } else {
        items.push_back(
            {.id = "smb",
             .title = T("Samba 파일 공유"),
             .detail = T("Samba가 실행되고 있지 않아 다른 컴퓨터가 내 컴퓨터의 공유 폴더에 연결할 수 없습니다. samba "
                         "패키지를 설치하고 서비스를 시작하세요."),
             .status = "warn"});
    }
    if (auto g = groupCheck(root)) items.push_back(std::move(*g));
    const Responders seen = scanProcesses(root);
    if (!wsdResponderRunning(root, seen)) {
        items.push_back(responderItem(root, "wsdd", T("Windows 네트워크 표시(wsdd)"),
                                      T("WS-Discovery 응답기(wsdd)가 실행되고 있지 않아 Windows PC의 [네트워크]에 내 "
                                        "컴퓨터가 나타나지 않습니다. 주소 창에 \\\\와 IP 주소를 입력하면 연결할 수는 "
                                        "있습니다."),
                                      wsdResponderInstalled(root), "wsdd", "wsdd"));
    }
    if (!mdnsResponderRunning(root, seen)) {
        items.push_back(responderItem(root, "avahi", T("Mac·Linux 네트워크 표시(Avahi)"),
                                      T("mDNS 응답기(avahi-daemon)가 실행되고 있지 않아 Mac의 Finder와 Linux 파일 "
                                        "관리자의 네트워크 목록에 내 컴퓨터가 나타나지 않습니다."),
                                      installed(root, "avahi-daemon") ? "avahi-daemon" : "", "avahi-daemon", "avahi"));
    }
    if (!installed(root, "lpstat")) {
        items.push_back({.id = "cups",
                         .title = T("인쇄 시스템(CUPS)"),
                         .detail = T("CUPS가 설치되어 있지 않아 프린터를 관리할 수 없습니다."),
                         .status = "warn"});
    }
    if (auto fw = ufwCheck(root)) items.push_back(std::move(*fw));
    if (auto fw = firewalldCheck(src)) items.push_back(std::move(*fw));
    return items;
}

Result<std::string> platformFix(const DiagnoseSources& src, std::string_view id) {
    const std::string& root = src.root;
    if (id == "smb") {
        std::string unit = sambaUnitInstalled(root);
        if (unit.empty()) return fail(errUnsupported());
        if (auto st = startService(
                unit, [&] { return smbAnswer(src).first; }, "Samba");
            !st)
            return fail(st.error());
        return T("Samba 파일 공유 서버를 시작했습니다. 컴퓨터를 다시 켜도 자동으로 시작됩니다.");
    }
    if (id == "group") {
        std::string user = userName();
        if (user.empty()) return fail(errUnsupported());
        if (auto st = adminFix("usermod -aG " + shellQuote(kShareGroup) + " " + shellQuote(user)); !st)
            return fail(st.error());
        logf("문제 해결: {0} 계정을 sambashare 그룹에 추가", user);
        return T("{0} 계정을 sambashare 그룹에 추가했습니다. 로그아웃한 후 다시 로그인하면 폴더를 공유할 수 있습니다.",
                 user);
    }
    if (id == "wsdd") {
        std::string name = wsdResponderInstalled(root);
        if (name.empty()) return fail(errUnsupported());
        if (auto st = startService(
                name, [&] { return wsdRunning(root); }, name);
            !st)
            return fail(st.error());
        return T("{0}을(를) 시작했습니다. 컴퓨터를 다시 켜도 자동으로 시작됩니다.", name);
    }
    if (id == "avahi") {
        if (!installed(root, "avahi-daemon")) return fail(errUnsupported());
        if (auto st = startService(
                "avahi-daemon", [&] { return mdnsRunning(root); }, "avahi-daemon");
            !st)
            return fail(st.error());
        return T("{0}을(를) 시작했습니다. 컴퓨터를 다시 켜도 자동으로 시작됩니다.", "avahi-daemon");
    }
    if (id == "fw") {
        if (!installed(root, "ufw")) return fail(errUnsupported());
        if (auto st = adminFix("ufw allow samba"); !st) return fail(st.error());
        return T("방화벽에서 Samba를 허용했습니다.");
    }
    if (id == "firewalld") {
        if (!installed(root, "firewall-cmd")) return fail(errUnsupported());
        std::string zone = blockingZone(src);
        std::string zoneArg = zone.empty() ? "" : " --zone=" + shellQuote(zone);
        if (auto st = adminFix("firewall-cmd --permanent" + zoneArg + " --add-service=samba && firewall-cmd --reload");
            !st)
            return fail(st.error());
        return T("방화벽에서 Samba를 허용했습니다.");
    }
    return fail(errUnsupported());
}

}  // namespace vd::app
